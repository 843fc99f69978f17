#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/scratch_directory.h"

namespace pwb::testing {

struct ProgramResult {
  int exitCode = -1;  // or minus the signal that ended the program
  std::string output;
  std::string errors;
};

// The surroundings a program starts in, beyond its directory and
// arguments.
struct Surroundings {
  // Standard descriptors (0, 1, 2) closed when the program starts.
  std::vector<int> closed;
  // RLIMIT_FSIZE, in bytes.
  std::optional<long long> fileSizeLimit;
  // Descriptors of the caller's (a pipe's end, say) that the program gets
  // as its standard output and error instead of the files.
  std::optional<int> output;
  std::optional<int> errors;
  // Permission bits bind the program: root, whom they do not bind, runs it
  // as an unprivileged user, to whom the directory is handed first.
  bool boundByPermissionBits = false;
};

// Why permission bits cannot be made to bind a run of `program` here, or
// nothing when they can: a test of a permission denial skips with it.
std::optional<std::string> whyPermissionBitsCannotBind(
    const std::string& program);

// Runs a built program in `directory` with standard output and standard
// error redirected to files and standard input from /dev/null, each unless
// closed.
ProgramResult runProgramIn(const std::string& directory,
                           const std::string& program,
                           const std::vector<std::string>& arguments,
                           const Surroundings& surroundings = {});

// Waits until `process` has slept for a while in a kernel function whose
// name holds one of `waits`, as /proc shows it ("pipe_write": a write to a
// full pipe; "wait_woken": one to a terminal that takes no output; "poll").
// False when that takes longer than 20 seconds.
bool waitUntilSleepingIn(pid_t process, const std::vector<std::string>& waits);

// Where scratch directories are made, and what its file system can hold.
// By default the system's temporary directory; the end-to-end tests on disk
// images put them on the mounted image instead.
struct ScratchFileSystem {
  std::string root = "/tmp";
  // Why FIFOs and symbolic links cannot be made there; empty when they can.
  std::string noSpecialFiles;
  // Gives the files the read-only attribute of a DOS disk, in the way this
  // file system keeps it; answers why it cannot (the file system has no
  // such attribute, or the mount neither shows nor keeps it), empty when it
  // did.
  std::function<std::string(const std::vector<std::string>& paths)>
      makeReadOnly;
  // Scratch directories stay when their test ends: the whole file system
  // goes at the end of the program (a disk image), and some drivers do not
  // survive removing what a test left.
  bool keepScratch = false;
};

ScratchFileSystem& scratchFileSystem();

// The read-only attribute for `paths`, as scratchFileSystem() gives it:
// without a write permission bit, unless the file system keeps it
// otherwise. Why it cannot, or empty.
std::string makeReadOnly(const std::vector<std::string>& paths);

// Copies the directory `from` to `to`, bytes only, as `cp -r` does onto a
// disk whose file system keeps no permissions (std::filesystem::copy sets
// them, which such a file system refuses).
void copyFiles(const std::string& from, const std::string& to);

// Modification time in nanoseconds.
long long modificationTime(const std::string& path);
void setModificationTime(const std::string& path, long long seconds);

}  // namespace pwb::testing
