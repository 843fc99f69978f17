#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "common/host/failure_handler.h"

namespace pwb {

class Console;
class ReportDestination;

// Thrown by endRun and failRun, so that the program unwinds to its run
// function, closing every file still open on the way, and ends there.
struct RunEnded {
  int exitCode;
};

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

// The two ends of a run. Each throws RunEnded; once the run has unwound,
// `finish` does what comes after its files are closed.
class RunEnd final : public FailureHandler {
 public:
  RunEnd(Console& console, ReportDestination& destination,
         std::string_view programName);

  [[noreturn]] void endRun();
  // After a failure with both standard streams on the terminal, the key
  // wait; then the terminal handed back. Returns the exit code.
  int finish(const RunEnded& ended);

 private:
  void endRunWithFailure(int errorNumber, std::source_location where) override;
  void waitForKey();

  Console& console_;
  ReportDestination& destination_;
  std::string programName_;
  bool ending_ = false;
};

}  // namespace pwb
