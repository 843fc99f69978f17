#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace pwb::testing {

// A built program started with its standard output a pipe that the test
// has filled, so that the program waits at its first write of the report:
// the one a run makes just before it opens a file for writing, once the
// file's scan is done. What the test does to the file meanwhile meets the
// run between its scan and its rewrite.
class HeldRun {
 public:
  struct Options {
    // The program starts with SIGHUP ignored, as under `nohup`.
    bool hangUpIgnored = false;
  };

  // `command` is the program and its arguments; it runs in `directory`,
  // standard input from /dev/null.
  HeldRun(const std::string& directory, const std::vector<std::string>& command,
          Options options);
  HeldRun(const std::string& directory, const std::vector<std::string>& command)
      : HeldRun(directory, command, Options{}) {}
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Whether the program is waiting at its write; false when it has not
  // come to it within 20 seconds.
  bool waitUntilHeld() const;
  pid_t process() const { return process_; }
  // Lets the program go on: reads its output to the end, without what the
  // test filled the pipe with, and waits for it to end.
  ProgramResult release();

 private:
  pid_t process_ = -1;
  int output_ = -1;  // the pipe's reading end
  std::size_t filler_ = 0;
  std::string errors_;  // the file standard error goes to
};

}  // namespace pwb::testing
