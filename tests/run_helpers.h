#pragma once

#include <functional>
#include <string>

#include "common/run/tool_run.h"
#include "objrub/objrub_steps.h"
#include "tests/fake_host.h"

namespace pwb::testing {

struct RunResult {
  int exitCode;
  std::string output;
};

// Runs `body` as a whole program run on `host`, redirected.
inline RunResult runOn(FakeHost& host,
                       const std::function<void(ToolRun&)>& body,
                       const RunSteps& steps = objrubSteps) {
  const int exitCode = runProgram(host, host, steps, body);
  return {exitCode, host.output()};
}

}  // namespace pwb::testing
