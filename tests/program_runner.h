#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/expected_report.h"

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
};

// Runs a built program in `directory` with standard output and standard
// error redirected to files and standard input from /dev/null, each unless
// closed.
ProgramResult runProgramIn(const std::string& directory,
                           const std::string& program,
                           const std::vector<std::string>& arguments,
                           const Surroundings& surroundings = {});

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

// A fresh directory under the scratch root, removed with everything in it
// at the end of the test.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// Copies the directory `from` to `to`, bytes only, as `cp -r` does onto a
// disk whose file system keeps no permissions (std::filesystem::copy sets
// them, which such a file system refuses).
void copyFiles(const std::string& from, const std::string& to);

// Byte helpers for writing files in tests (crlfLines among them).
std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);
// Modification time in nanoseconds.
long long modificationTime(const std::string& path);
void setModificationTime(const std::string& path, long long seconds);

}  // namespace pwb::testing
