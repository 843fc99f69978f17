#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace pwb {

class Host;
class ReportDestination;
class OpenFiles;

// Thrown by endRun and failRun once the run's end is done, so that the
// program unwinds to its run function and returns the exit code there.
struct RunEnded {
  int exitCode;
};

inline constexpr int normalExitCode = 0;
inline constexpr int failureExitCode = 255;

// Whatever can fail hands its error number to this and does not come back.
class FailureHandler {
 public:
  [[noreturn]] virtual void failRun(int errorNumber,
                                    std::source_location where) = 0;

 protected:
  ~FailureHandler() = default;
};

// "Error 53 occurred", or "Unprintable error" outside the printable set.
std::string failureMessage(int errorNumber);
bool isPrintableErrorNumber(int errorNumber);
// Four hex digits naming the source file, a colon, four naming the line.
std::string locationText(const std::source_location& where);
// The one line of the failure report, without its new lines.
std::string failureReportLine(int errorNumber, std::string_view programName,
                              const std::source_location& where);

class RunEnd final : public FailureHandler {
 public:
  RunEnd(Host& host, ReportDestination& destination, OpenFiles& openFiles,
         std::string_view programName);

  [[noreturn]] void endRun();
  [[noreturn]] void failRun(int errorNumber,
                            std::source_location where) override;

 private:
  void waitForKey();
  [[noreturn]] void finish(int exitCode);

  Host& host_;
  ReportDestination& destination_;
  OpenFiles& openFiles_;
  std::string programName_;
  bool ending_ = false;
};

}  // namespace pwb
