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
      console.writeError(foreignLineEndsNote(programName, note));
    if (const auto& missing = run.files().missingDirectory())
      console.writeError(missingDirectoryNote(programName, *missing));
  } catch (const std::bad_alloc&) {
  }
  return exitCode;
}

namespace {

// A note opens with the program's name as it is called.
std::string notePrefix(std::string_view programName) {
  std::string prefix;
  for (const char c : programName)
    prefix += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  prefix += ": ";
  return prefix;
}

}  // namespace

std::string missingDirectoryNote(std::string_view programName,
                                 std::string_view directory) {
  std::string note = notePrefix(programName);
  note += "directory '";
  note += directory;
  note += "' not found\n";
  return note;
}

std::string foreignLineEndsNote(std::string_view programName,
                                const ForeignLineEndsNote& file) {
  std::string note = notePrefix(programName);
  note += file.path;
  switch (file.ends) {
    case ForeignLineEnds::lfAlone:
      note +=
          ": lines end in LF alone, not CR LF; LF alone ends no line "
          "(convert with unix2dos)\n";
      break;
    case ForeignLineEnds::crAlone:
      note +=
          ": lines end in CR alone, not CR LF (convert with mac2unix, then "
          "unix2dos)\n";
      break;
    case ForeignLineEnds::lfAndCrAlone:
      note +=
          ": lines end in LF alone and in CR alone, not CR LF; LF alone ends "
          "no line (convert with mac2unix, then unix2dos)\n";
      break;
  }
  return note;
}

}  // namespace pwb
