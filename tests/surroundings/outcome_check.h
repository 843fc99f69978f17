#pragma once

#include <string>
#include <vector>

#include "tests/surroundings/child_run.h"
#include "tests/surroundings/conditions.h"
#include "tests/surroundings/expected_run.h"
#include "tests/surroundings/project.h"

// Holds a run's outcome against the traces it may have followed: the files
// are a state the run passes through, the report is what it printed by
// then (a prefix, where a signal ended it), the end is one the rules allow,
// and the terminal is handed back.
namespace pwb::testing::surroundings {

struct Verdict {
  bool held = false;
  std::string problem;  // what did not hold, when it did not
  std::string trace;    // the trace the run followed, when it held
};

struct CheckedRun {
  const ToolCall* call = nullptr;
  const Project* project = nullptr;
  const Surroundings* surroundings = nullptr;
  const std::vector<Trace>* traces = nullptr;
  const RunOutcome* outcome = nullptr;
  // The rewrites of a run of the other tool on the same directory, any
  // of each file's first ones done besides this run's.
  const std::vector<Rewrite>* otherRun = nullptr;
};

Verdict checkOutcome(const CheckedRun& run);

}  // namespace pwb::testing::surroundings
