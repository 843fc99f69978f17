#include "common/run/tool_run.h"

#include <memory>
#include <new>
#include <string>

#include "common/files/failure_numbers.h"
#include "common/host/console.h"
#include "common/report/report_destination.h"

namespace pwb {

ToolRun::ToolRun(FileSystem& fileSystem, Console& console,
                 ReportDestination& destination, std::string_view programName)
    : console_(console),
      runEnd_(console, destination, programName),
      report_(destination, runEnd_),
      files_(fileSystem, runEnd_, [&destination] { destination.flush(); }) {}

int runProgram(FileSystem& fileSystem, Console& console,
               std::string_view programName,
               const std::function<void(ToolRun&)>& body) {
  console.protectRun();
  std::unique_ptr<ReportDestination> destination =
      makeReportDestination(console);
  ToolRun run(fileSystem, console, *destination, programName);
  // A run ends one way, in this order: endRun, or failRun once it has
  // written the failure report, throws RunEnded; the throw unwinds the
  // run, and every scan and writer still open closes its file on the way,
  // a writer writing its waiting bytes first; then, here, the key wait
  // after a failure, the terminal handed back, and the exit code.
  int exitCode = failureExitCode;
  try {
    try {
      body(run);
      run.endRun();
    } catch (const std::bad_alloc&) {
      run.failRun(noMemoryNumber);
    }
  } catch (const RunEnded& ended) {
    exitCode = run.runEnd_.finish(ended);
  }
  // The report of a missing directory is that of an empty one, as it
  // must be; a typo or a stray argument still deserves a word.
  if (const auto& missing = run.files().missingDirectory())
    console.writeError(missingDirectoryNote(programName, *missing));
  return exitCode;
}

std::string missingDirectoryNote(std::string_view programName,
                                 std::string_view directory) {
  std::string note;
  for (const char c : programName)
    note += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  note += ": directory '";
  note += directory;
  note += "' not found\n";
  return note;
}

}  // namespace pwb
