#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/host/failure_handler.h"
#include "common/run/run_steps.h"

namespace pwb {

class Console;
class ProjectFiles;
class ReportDestination;
struct PathRules;

inline constexpr int normalExitCode = 0;
inline constexpr int failureExitCode = 255;

// "Error 53 occurred", or "Unprintable error" outside the printable set.
std::string failureMessage(int errorNumber);
bool isPrintableErrorNumber(int errorNumber);
// The one line of the failure report, without its new lines.
std::string failureReportLine(int errorNumber, const RunSteps& steps,
                              Step step);

// The whole failure report of a run whose memory ran out so early, or so
// far, that not even the exception of a failed allocation could be made:
// error 7 at the unknown location 0000:0000, with its new lines. Made
// without allocating, into storage of its own, so that the host can keep
// it ready from the program's first statement on.
std::string_view outOfMemoryReport(std::string_view programName);

// The two ends of a run: a failure's report, written where the failure
// happens, at the address the program's table gives its step; and, once
// the run has returned or unwound, what follows.
class RunEnd final : public FailureHandler {
 public:
  RunEnd(Console& console, ReportDestination& destination,
         const RunSteps& steps);

  // Runs `body` as the whole of a run and returns its exit code: 0 when
  // the body returns, 255 when it fails. A run ends one way, in this
  // order: the body returns, or a failure, once its report is written,
  // throws, and every scan and writer still open closes its file as the
  // run unwinds, a writer writing its waiting bytes first; then the key
  // wait after a failure, the terminal handed back, the lines on standard
  // error (the failure in words, then the notes on `files`), and the exit
  // code.
  int run(const std::function<void()>& body, const ProjectFiles& files,
          const PathRules& rules);

 private:
  void reportFailure(int errorNumber, Step step,
                     const FailureNote& note) override;
  void waitForKey();
  void writeNotes(const ProjectFiles& files, const PathRules& rules);

  Console& console_;
  ReportDestination& destination_;
  const RunSteps& steps_;
  std::string failureNote_;
};

}  // namespace pwb
