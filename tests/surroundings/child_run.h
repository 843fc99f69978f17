#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/surroundings/conditions.h"
#include "tests/surroundings/expected_run.h"
#include "tests/surroundings/project.h"
#include "tests/surroundings/stored_blocks.h"

// Runs a built program once in chosen surroundings and records everything
// it leaves: its end, what each descriptor received, the terminal's mode,
// the directory.
namespace pwb::testing::surroundings {

struct Captured {
  std::string bytes;
  // False when the reader went away before the program ended.
  bool whole = true;
};

struct RunOutcome {
  bool timedOut = false;
  int waitStatus = 0;
  Captured output;       // descriptor 1, when a file or a pipe
  Captured errors;       // descriptor 2, when a file or a pipe
  std::string terminal;  // all the terminal's other end received
  // How the terminal's mode differs afterwards; empty when it is as before.
  std::string terminalModeChange;
  DirectoryState directory;
  bool changeMade = false;
  std::string sanitizerLog;
  std::int64_t microseconds = 0;
  // The holes of the project's files before the run and after it.
  Holes holesBefore;
  Holes holesAfter;
  // The second run's, where the surroundings have one.
  std::shared_ptr<RunOutcome> second;
};

struct RunPlace {
  std::string program;
  std::vector<std::string> arguments;
  std::string workingDirectory;  // where the program starts
  std::string projectDirectory;  // the directory it works on
  std::string scratch;           // room for the descriptors' files
  std::int64_t timeoutMicroseconds = 30000000;
  // Where the project's files really lie, when the program reaches them
  // through a file system of the harness's own (the failing one): the
  // second process changes them there, and the outcome reads them there.
  std::string filesDirectory;
  // Takes that file system away, at the moment the surroundings say.
  std::function<void()> mountGone;
  // The other tool's run on the same directory, where the surroundings
  // have one, in plain surroundings of its own.
  std::shared_ptr<const RunPlace> second;
};

// Why the harness cannot hold a run at the entry of a write here (ptrace
// or seccomp refused); none when it can.
std::optional<std::string> writeHoldUnavailable();

// A run of `program` as `call` says, on root/proj, from root or root/proj,
// with `room` for the descriptors' files.
RunPlace placeOf(const std::string& program, const ToolCall& call,
                 const std::string& root, const std::string& room);

RunOutcome runInSurroundings(const RunPlace& place,
                             const Surroundings& surroundings);

// "exit 0", "killed by SIGTERM".
std::string describeEnd(int waitStatus);

}  // namespace pwb::testing::surroundings
