#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Running the machine's own tools (mkfs, mount helpers, losetup) from tests,
// each within a time limit, so that a tool that hangs cannot hang the suite.
namespace pwb::testing {

struct CommandResult {
  bool timedOut = false;
  int exitCode = -1;   // or minus the signal that ended it
  std::string output;  // standard output and standard error together
};

// Runs `command` (the program, then its arguments; the program is looked
// up as `findProgram` does) with standard input from /dev/null, and kills
// it when it has not ended after `seconds`.
CommandResult runTimed(const std::vector<std::string>& command, double seconds);

// Starts `command` (looked up as `findProgram` does) with standard input
// from /dev/null and standard output and error to `outputFd`, in a process
// group of its own; with `endWithTest`, it is killed when the test
// process dies (SIGKILL: a file system stuck in a loop heeds no other
// signal, and the unmount is the cleanup's). Throws std::runtime_error when the
// program is not found.
pid_t startProgram(const std::vector<std::string>& command, int outputFd,
                   bool endWithTest);

// Waits up to `seconds` for a program started by startProgram to end,
// then kills it; it is reaped either way. Whether it ended by itself.
bool awaitEnd(pid_t program, double seconds);

// The full path of an installed program: in PATH, or in the system
// directories an ordinary user's PATH may leave out (/usr/sbin, /sbin),
// where Debian puts mkfs and the like.
std::optional<std::string> findProgram(const std::string& name);

}  // namespace pwb::testing
