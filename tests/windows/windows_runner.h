#pragma once

#include <string>
#include <vector>

#include "tests/scratch_directory.h"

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

// The path in the form the wide calls take beyond 260 characters.
std::wstring longPath(const std::string& path);

}  // namespace pwb::testing
