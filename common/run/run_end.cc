#include "common/run/run_end.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string_view>

#include "common/files/failure_numbers.h"
#include "common/host/console.h"
#include "common/host/key_wait.h"
#include "common/host/terminal_input.h"
#include "common/report/report_destination.h"

namespace pwb {

namespace {

constexpr std::array<int, 43> printableErrorNumbers = {
    2,  3,  4,  5,  6,  7,  9,  10, 11, 13, 14, 16, 19, 20, 24,
    25, 27, 40, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 61, 62,
    63, 64, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 80};

// The first half of a location names the source file of the failing call
// by its place here; the README prints the same table. Every operation
// that can fail takes its caller's place, so the calls of the two runs
// are what a report names, and the run function for a failed allocation.
// A number, once given, stays that file's: new files go at the end.
constexpr std::array<std::string_view, 10> sourceFiles = {
    "",               // 0000: unknown
    "objrub_run.cc",  // 0001
    "modset_run.cc",  // 0002
    "",
    "",
    "",
    "",
    "",
    "",
    "tool_run.cc",  // 0009
};

unsigned sourceFileNumber(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (unsigned i = 1; i < sourceFiles.size(); ++i)
    if (!sourceFiles[i].empty() && sourceFiles[i] == name) return i;
  return 0;
}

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

std::string locationText(const std::source_location& where) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X",
                sourceFileNumber(where.file_name()) & 0xFFFFu,
                static_cast<unsigned>(where.line()) & 0xFFFFu);
  return text;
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

std::string failureReportLine(int errorNumber, std::string_view programName,
                              const std::source_location& where) {
  char line[64];
  const std::string location = locationText(where);
  return std::string(
      line, formatFailureLine(line, errorNumber, programName, location));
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
               std::string_view programName)
    : console_(console), destination_(destination), programName_(programName) {}

std::string shownOnErrors(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  return shown;
}

namespace {

// The program as it is called: "objrub".
std::string calledName(std::string_view programName) {
  std::string name;
  for (const char c : programName)
    name += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return name;
}

}  // namespace

std::string notePrefix(std::string_view programName) {
  return calledName(programName) + ": ";
}

std::string failureNoteLine(std::string_view programName, int errorNumber,
                            const FailureNote& note) {
  std::string line = calledName(programName);
  for (const std::string_view piece : {note.subject, note.doing, note.cause})
    if (!piece.empty()) line += ": " + shownOnErrors(piece);
  char number[16];
  std::snprintf(number, sizeof number, " (error %02d)\n", errorNumber);
  return line + number;
}

void RunEnd::reportFailure(int errorNumber, std::source_location where,
                           const FailureNote& note) {
  destination_.writePlain(
      "\r\n" + failureReportLine(errorNumber, programName_, where) + "\r\n");
  destination_.flush();
  try {
    failureNote_ = failureNoteLine(programName_, errorNumber, note);
  } catch (const std::bad_alloc&) {
    // The report has the number; the words need memory that is not there.
    failureNote_.clear();
  }
}

int RunEnd::finish(bool failed) {
  if (failed && console_.isTerminal(Stream::input) &&
      console_.isTerminal(Stream::output))
    waitForKey();
  destination_.finish();
  return failed ? failureExitCode : normalExitCode;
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
