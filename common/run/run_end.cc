#include "common/run/run_end.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string_view>

#include "common/files/failure_numbers.h"
#include "common/files/project_files.h"
#include "common/host/console.h"
#include "common/host/key_wait.h"
#include "common/host/terminal_input.h"
#include "common/report/report_destination.h"
#include "common/run/run_notes.h"

namespace pwb {

namespace {

constexpr std::array<int, 43> printableErrorNumbers = {
    2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14, 16, 19, 20, 24,
    25, 27, 40, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 61, 62,
    63, 64, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 80};

}  // namespace

bool isPrintableErrorNumber(int errorNumber) {
  return std::ranges::find(printableErrorNumbers, errorNumber) !=
         printableErrorNumbers.end();
}

std::string failureMessage(int errorNumber) {
  if (!isPrintableErrorNumber(errorNumber)) return "Unprintable error";
  char message[24];
  std::snprintf(message, sizeof message, "Error %02d occurred", errorNumber);
  return message;
}

namespace {

// The failure line into `line`, which holds at least 64 bytes; answers
// its length. Allocates nothing.
std::size_t formatFailureLine(char* line, int errorNumber,
                              std::string_view programName,
                              std::string_view location) {
  char module[9] = "        ";
  programName.substr(0, 8).copy(module, 8);
  const int length =
      isPrintableErrorNumber(errorNumber)
          ? std::snprintf(line, 64,
                          "Error %02d occurred in module %s at address %.9s",
                          errorNumber, module, location.data())
          : std::snprintf(line, 64,
                          "Unprintable error in module %s at address %.9s",
                          module, location.data());
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace

std::string failureReportLine(int errorNumber, const RunSteps& steps,
                              Step step) {
  char line[64];
  const std::string location = locationText(steps, step);
  return std::string(
      line, formatFailureLine(line, errorNumber, steps.programName, location));
}

std::string_view outOfMemoryReport(std::string_view programName) {
  static char report[72] = "\r\n";
  const std::size_t length = 2 + formatFailureLine(report + 2, noMemoryNumber,
                                                   programName, "0000:0000");
  report[length] = '\r';
  report[length + 1] = '\n';
  return std::string_view(report, length + 2);
}

RunEnd::RunEnd(Console& console, ReportDestination& destination,
               const RunSteps& steps)
    : console_(console), destination_(destination), steps_(steps) {}

void RunEnd::reportFailure(int errorNumber, Step step,
                           const FailureNote& note) {
  destination_.writePlain(
      "\r\n" + failureReportLine(errorNumber, steps_, step) + "\r\n");
  destination_.flush();
  try {
    failureNote_ = failureNoteLine(steps_.programName, errorNumber, note);
  } catch (const std::bad_alloc&) {
    // The report has the number; the words need memory that is not there.
    failureNote_.clear();
  }
}

int RunEnd::run(const std::function<void()>& body, const ProjectFiles& files,
                const PathRules& rules) {
  bool failed = false;
  try {
    try {
      body();
    } catch (const std::bad_alloc&) {
      failRun(noMemoryNumber, Step::runningOutOfMemory,
              {"", "", "out of memory"});
    }
  } catch (const RunFailed&) {
    failed = true;
  }
  if (failed && console_.isTerminal(Stream::input) &&
      console_.isTerminal(Stream::output))
    waitForKey();
  destination_.finish();
  if (failed) console_.writeError(failureNote_);
  writeNotes(files, rules);
  return failed ? failureExitCode : normalExitCode;
}

void RunEnd::writeNotes(const ProjectFiles& files, const PathRules& rules) {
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
    for (const ForeignLineEndsNote& note : files.foreignLineEnds())
      console_.writeError(foreignLineEndsNote(steps_.programName, note, rules));
    if (const auto& missing = files.missingDirectory())
      console_.writeError(missingDirectoryNote(steps_.programName, *missing));
  } catch (const std::bad_alloc&) {
  }
}

void RunEnd::waitForKey() {
  TerminalInput* input = console_.input();
  if (!input) return;
  destination_.writePlain("\r\n");
  destination_.writePlain(keyWaitPrompt);
  destination_.flush();
  {
    const RawInput raw(*input);
    pwb::waitForKey(*input);
  }
  destination_.writePlain("\r\n");
}

}  // namespace pwb
