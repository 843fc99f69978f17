#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/files/project_files.h"
#include "common/host/path_rules.h"
#include "common/report/report_writer.h"
#include "common/run/run_end.h"
#include "common/run/run_notes.h"
#include "common/run/run_steps.h"

namespace pwb {

class Console;
class FileSystem;
class ReportDestination;

// One run of a tool: its report, its files and its two ends, wired to one
// machine and one report destination.
class ToolRun {
 public:
  ToolRun(FileSystem& fileSystem, Console& console,
          ReportDestination& destination, RunEnd& runEnd);

  Console& console() { return console_; }
  ReportWriter& report() { return report_; }
  ProjectFiles& files() { return files_; }

  // Ends the run at `step`, as a failing call there would.
  [[noreturn]] void failRun(int errorNumber, Step step = Step::writing) {
    runEnd_.failRun(errorNumber, step);
  }

 private:
  Console& console_;
  RunEnd& runEnd_;
  ReportWriter report_;
  ProjectFiles files_;
};

// Runs `body` as the whole of a program's run and returns its exit code:
// 0 when the body returns, 255 when it fails. `steps` names the program
// and its failing steps.
int runProgram(FileSystem& fileSystem, Console& console, const RunSteps& steps,
               const std::function<void(ToolRun&)>& body);

}  // namespace pwb
