/*
 * Wires up one run of a tool, hands it to the body and turns the way it ends into an exit code.
 * Either end arrives in runProgram as a thrown RunEnded.
 */
#include "common/tool_run.h"

#include <memory>
#include <new>
#include <string>

#include "common/host.h"
#include "common/report_destination.h"

namespace pwb {

// Members are built in the header's order, so openFiles_ exists before runEnd_ and files_ are
// given it.
ToolRun::ToolRun(Host& host, ReportDestination& destination,
                 std::string_view programName)
    : host_(host),
      runEnd_(host, destination, openFiles_, programName),
      report_(destination, *this),
      files_(host, openFiles_, *this, [&destination] { destination.flush(); }) {
}

int runProgram(Host& host, std::string_view programName,
               const std::function<void(ToolRun&)>& body) {
  host.protectRun();
  std::unique_ptr<ReportDestination> destination = makeReportDestination(host);
  ToolRun run(host, *destination, programName);
  int exitCode = failureExitCode;
  // Two levels, because failRun throws RunEnded out of the inner handler, where only an enclosing
  // try can catch it.
  try {
    try {
      body(run);
      run.endRun();
    } catch (const std::bad_alloc&) {
      run.failRun(7);
    }
  } catch (const RunEnded& ended) {
    exitCode = ended.exitCode;
  }
  // The report of a missing directory is that of an empty one, as it
  // must be; a typo or a stray argument still deserves a word.
  if (const auto& missing = run.files().missingDirectory())
    host.writeError(missingDirectoryNote(programName, *missing));
  return exitCode;
}

std::string missingDirectoryNote(std::string_view programName,
                                 std::string_view directory) {
  std::string note;
  // Lowers ASCII capitals alone: 'O' is 79, and 79 + 32 is 'o', so OBJRUB becomes objrub.
  for (const char c : programName)
    note += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  note += ": directory '";
  note += directory;
  note += "' not found\n";
  return note;
}

}  // namespace pwb
