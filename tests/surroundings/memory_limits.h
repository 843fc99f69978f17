#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/surroundings/expected_run.h"

// Where a memory limit bites: below one limit the loader cannot map the
// program's libraries; above another a small run does all its work; in
// between the program starts and its allocations fail.
namespace pwb::testing::surroundings {

struct AddressSpaceBand {
  std::optional<std::int64_t> starting;  // the lowest at which it starts
  std::optional<std::int64_t> working;   // the lowest at which it works
};

// Found by bisection over RLIMIT_AS, to a page, with runs of `program` as
// `call` says on a one-file project.
AddressSpaceBand findAddressSpaceBand(const std::string& program,
                                      const ToolCall& call);

}  // namespace pwb::testing::surroundings
