/*
 * Wires one run together and hands its body to RunEnd, which turns a return or a failure into the
 * exit code.
 */
#include "common/run/tool_run.h"

#include <memory>
#include <new>
#include <string>

#include "common/host/console.h"
#include "common/report/report_destination.h"

namespace pwb {

// The files keep a reference to the destination for flushing, so it must outlive them.
ToolRun::ToolRun(FileSystem& fileSystem, Console& console,
                 ReportDestination& destination, RunEnd& runEnd)
    : console_(console),
      runEnd_(runEnd),
      report_(destination, runEnd_),
      files_(fileSystem, runEnd_, [&destination] { destination.flush(); }) {}

int runProgram(FileSystem& fileSystem, Console& console, const RunSteps& steps,
               const std::function<void(ToolRun&)>& body) {
  console.protectRun();
  std::unique_ptr<ReportDestination> destination =
      makeReportDestination(console);
  RunEnd runEnd(console, *destination, steps);
  // Declared last, so destroyed first, while what it refers to still exists.
  ToolRun run(fileSystem, console, *destination, runEnd);
  return runEnd.run([&] { body(run); }, run.files(), fileSystem.pathRules());
}

}  // namespace pwb
