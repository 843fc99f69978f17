#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "common/host/failure_handler.h"

namespace pwb {

class Console;
class ReportDestination;

inline constexpr int normalExitCode = 0;
inline constexpr int failureExitCode = 255;

// "Error 53 occurred", or "Unprintable error" outside the printable set.
std::string failureMessage(int errorNumber);
bool isPrintableErrorNumber(int errorNumber);
// Four hex digits naming the source file, a colon, four naming the line.
std::string locationText(const std::source_location& where);
// The one line of the failure report, without its new lines.
std::string failureReportLine(int errorNumber, std::string_view programName,
                              const std::source_location& where);

// The whole failure report of a run whose memory ran out so early, or so
// far, that not even the exception of a failed allocation could be made:
// error 7 at the unknown location 0000:0000, with its new lines. Made
// without allocating, into storage of its own, so that the host can keep
// it ready from the program's first statement on.
std::string_view outOfMemoryReport(std::string_view programName);

// A note on standard error opens with the program's name as it is called:
// "objrub: ".
std::string notePrefix(std::string_view programName);

// The line on standard error after a failure report: the program, then
// what the failure was about and why in words, then the report's number.
std::string failureNoteLine(std::string_view programName, int errorNumber,
                            const FailureNote& note);

// A text as a line on standard error may show it: a control byte as "?",
// so that a file name can send a terminal no sequence.
std::string shownOnErrors(std::string_view text);

// The two ends of a run: a failure's report, written where the failure
// happens; and, once the run has returned or unwound, what follows.
class RunEnd final : public FailureHandler {
 public:
  RunEnd(Console& console, ReportDestination& destination,
         std::string_view programName);

  // After a failure with both standard streams on the terminal, the key
  // wait; then the terminal handed back. Returns the exit code.
  int finish(bool failed);
  // The line on standard error that says the failure in words, once a run
  // has failed: empty before.
  const std::string& failureNote() const { return failureNote_; }

 private:
  void reportFailure(int errorNumber, std::source_location where,
                     const FailureNote& note) override;
  void waitForKey();

  Console& console_;
  ReportDestination& destination_;
  std::string programName_;
  std::string failureNote_;
};

}  // namespace pwb
