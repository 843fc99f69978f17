#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "common/open_files.h"
#include "common/project_files.h"
#include "common/report_writer.h"
#include "common/run_end.h"

namespace pwb {

class Host;
class ReportDestination;

// One run of a tool: its report, its files and its two ends, wired to one
// host and one report destination.
class ToolRun final : public FailureHandler {
 public:
  ToolRun(Host& host, ReportDestination& destination,
          std::string_view programName);

  Host& host() { return host_; }
  ReportWriter& report() { return report_; }
  ProjectFiles& files() { return files_; }

  [[noreturn]] void endRun() { runEnd_.endRun(); }
  [[noreturn]] void failRun(
      int errorNumber,
      std::source_location where = std::source_location::current()) override {
    runEnd_.failRun(errorNumber, where);
  }

 private:
  Host& host_;
  OpenFiles openFiles_;
  RunEnd runEnd_;
  ReportWriter report_;
  ProjectFiles files_;
};

// Runs `body` as the whole of a program's run and returns its exit code.
// The body ends with endRun or failRun; should it return, endRun follows.
int runProgram(Host& host, std::string_view programName,
               const std::function<void(ToolRun&)>& body);

// The line on standard error after a run whose directory was not there.
std::string missingDirectoryNote(std::string_view programName,
                                 std::string_view directory);

}  // namespace pwb
