#include "common/tool_run.h"

#include <memory>
#include <new>

#include "common/host.h"
#include "common/report_destination.h"

namespace pwb {

ToolRun::ToolRun(Host& host, ReportDestination& destination,
                 std::string_view programName)
    : host_(host),
      runEnd_(host, destination, openFiles_, programName),
      report_(destination, *this),
      files_(host, openFiles_, *this) {}

int runProgram(Host& host, std::string_view programName,
               const std::function<void(ToolRun&)>& body) {
  host.protectRun();
  std::unique_ptr<ReportDestination> destination = makeReportDestination(host);
  ToolRun run(host, *destination, programName);
  try {
    try {
      body(run);
      run.endRun();
    } catch (const std::bad_alloc&) {
      run.failRun(7);
    }
  } catch (const RunEnded& ended) {
    return ended.exitCode;
  }
}

}  // namespace pwb
