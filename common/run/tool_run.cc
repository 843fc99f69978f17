#include "common/run/tool_run.h"

#include <memory>
#include <new>
#include <string>

#include "common/files/failure_numbers.h"
#include "common/host/console.h"
#include "common/report/report_destination.h"

namespace pwb {

ToolRun::ToolRun(FileSystem& fileSystem, Console& console,
                 ReportDestination& destination, RunEnd& runEnd)
    : console_(console),
      runEnd_(runEnd),
      report_(destination, runEnd_),
      files_(fileSystem, runEnd_, [&destination] { destination.flush(); }) {}

int runProgram(FileSystem& fileSystem, Console& console,
               std::string_view programName,
               const std::function<void(ToolRun&)>& body) {
  console.protectRun();
  std::unique_ptr<ReportDestination> destination =
      makeReportDestination(console);
  RunEnd runEnd(console, *destination, programName);
  ToolRun run(fileSystem, console, *destination, runEnd);
  // A run ends one way, in this order: the body returns, or a failure,
  // once its report is written, throws, and every scan and writer still
  // open closes its file as the run unwinds, a writer writing its waiting
  // bytes first; then, here, the key wait after a failure, the terminal
  // handed back, the notes on standard error, and the exit code.
  bool failed = false;
  try {
    try {
      body(run);
    } catch (const std::bad_alloc&) {
      runEnd.failRun(noMemoryNumber, std::source_location::current(),
                     {"", "", "out of memory"});
    }
  } catch (const RunFailed&) {
    failed = true;
  }
  const int exitCode = runEnd.finish(failed);
  if (failed) console.writeError(runEnd.failureNote());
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
  note += shownOnErrors(directory);
  note += "' not found\n";
  return note;
}

}  // namespace pwb
