#pragma once

#include <string>
#include <vector>

namespace pwb::testing {

struct ProgramResult {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// Runs a built program in `directory` with standard output and standard
// error redirected to files and standard input from NUL.
ProgramResult runProgramIn(const std::string& directory,
                           const std::string& program,
                           const std::vector<std::string>& arguments);
// The same with the command tail as typed, after the program's name.
ProgramResult runProgramWithTailIn(const std::string& directory,
                                   const std::string& program,
                                   const std::string& tail);

// The command line that the system splits back into `arguments`.
std::wstring commandLineOf(const std::vector<std::string>& arguments);

std::wstring toWideText(const std::string& text);
std::string toUtf8Text(const std::wstring& text);

// A fresh directory under the system's temporary directory, removed with
// everything in it (read-only files included) at the end of the test.
// Paths are UTF-8 with backslashes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  void makeDirectory(const std::string& name) const;

 private:
  std::string path_;
};

// Whole files by path, long paths included.
std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);
// The path in the form the wide calls take beyond 260 characters.
std::wstring longPath(const std::string& path);

}  // namespace pwb::testing
