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
  // A file whose lines the tool could not read as PWB's is reported as
  // what it is, its lines as they are read; the user still deserves to
  // know why, also after a failure, which such a file may well have
  // caused (a line too long). The words go after the report and the key
  // wait, so that they never come between a report's lines on a
  // terminal.
  //
  // The report of a missing directory is that of an empty one, as it
  // must be; a typo or a stray argument still deserves a word.
  //
  // Words there is no memory for are left unsaid: the run is over.
  try {
    for (const ForeignLineEndsNote& note : run.files().foreignLineEnds())
      console.writeError(
          foreignLineEndsNote(programName, note, fileSystem.pathRules()));
    if (const auto& missing = run.files().missingDirectory())
      console.writeError(missingDirectoryNote(programName, *missing));
  } catch (const std::bad_alloc&) {
  }
  return exitCode;
}

std::string missingDirectoryNote(std::string_view programName,
                                 std::string_view directory) {
  std::string note = notePrefix(programName);
  note += "directory '";
  note += shownOnErrors(directory);
  note += "' not found\n";
  return note;
}

std::string foreignLineEndsNote(std::string_view programName,
                                const ForeignLineEndsNote& file,
                                const PathRules& rules) {
  std::string note = notePrefix(programName);
  note += shownOnErrors(file.path);
  switch (file.ends) {
    case ForeignLineEnds::lfAlone:
      note += ": lines end in LF alone, not CR LF; LF alone ends no line (";
      note += rules.lfAloneConversion;
      break;
    case ForeignLineEnds::crAlone:
      note += ": lines end in CR alone, not CR LF (";
      note += rules.crAloneConversion;
      break;
    case ForeignLineEnds::lfAndCrAlone:
      note +=
          ": lines end in LF alone and in CR alone, not CR LF; LF alone ends "
          "no line (";
      note += rules.crAloneConversion;
      break;
  }
  note += ")\n";
  return note;
}

}  // namespace pwb
