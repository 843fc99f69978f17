#pragma once

#include <optional>
#include <vector>

#include "tests/expected_trace.h"
#include "tests/surroundings/change.h"
#include "tests/surroundings/project.h"

namespace pwb::testing::surroundings {

// Every trace a run may follow: one without a change; with one, for each
// moment the change may fall at relative to the run's steps on the file.
std::vector<Trace> expectedTraces(const ToolCall& call, const Project& project,
                                  const std::optional<Change>& change,
                                  const Limits& limits);

}  // namespace pwb::testing::surroundings
