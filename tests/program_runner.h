#pragma once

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

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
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

// Byte helpers for writing files in tests (crlfLines among them).
std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);
// Modification time in nanoseconds.
long long modificationTime(const std::string& path);
void setModificationTime(const std::string& path, long long seconds);

}  // namespace pwb::testing
