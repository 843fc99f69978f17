// Small runs of the report writer on a real terminal, one per name given on
// the command line, for the terminal tests to look at.

#include "common/host/native_host.h"
#include "common/run/run_end.h"
#include "common/run/tool_run.h"
#include "tests/report_scenes.h"

int main(int argc, char** argv) {
  const auto& scenes = pwb::testing::reportScenes();
  const auto scene = argc > 1 ? scenes.find(argv[1]) : scenes.end();
  if (scene == scenes.end()) return 2;
  pwb::NativeHost host(argc, argv, pwb::outOfMemoryReport("PROBE"));
  return pwb::runProgram(host.files(), host.console(), pwb::testing::probeSteps,
                         scene->second);
}
