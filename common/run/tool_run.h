#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "common/files/project_files.h"
#include "common/host/path_rules.h"
#include "common/report/report_writer.h"
#include "common/run/run_end.h"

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

  [[noreturn]] void failRun(
      int errorNumber,
      std::source_location where = std::source_location::current()) {
    runEnd_.failRun(errorNumber, where);
  }

 private:
  Console& console_;
  RunEnd& runEnd_;
  ReportWriter report_;
  ProjectFiles files_;
};

// Runs `body` as the whole of a program's run and returns its exit code:
// 0 when the body returns, 255 when it fails.
int runProgram(FileSystem& fileSystem, Console& console,
               std::string_view programName,
               const std::function<void(ToolRun&)>& body);

// The line on standard error after a run whose directory was not there.
std::string missingDirectoryNote(std::string_view programName,
                                 std::string_view directory);

// The line on standard error after a run, for a file it read whose lines
// end in LF or CR alone, with how the host's users convert it.
std::string foreignLineEndsNote(std::string_view programName,
                                const ForeignLineEndsNote& file,
                                const PathRules& rules);

}  // namespace pwb
