#pragma once

#include <functional>
#include <string>

#include "common/run/tool_run.h"
#include "tests/fake_host.h"

namespace pwb::testing {

struct RunResult {
  int exitCode;
  std::string output;
};

// Runs `body` as a whole program run on `host`, redirected.
inline RunResult runOn(FakeHost& host,
                       const std::function<void(ToolRun&)>& body,
                       std::string_view programName = "OBJRUB") {
  const int exitCode = runProgram(host, host, programName, body);
  return {exitCode, host.output()};
}

}  // namespace pwb::testing
