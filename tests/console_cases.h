#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/screen_image.h"

namespace pwb::testing {

// A file of a program run's project directory; a name ending in "/" is a
// folder.
struct ProjectFile {
  std::string name;
  std::string bytes;
  bool readOnly = false;
};

// One run on a console of cells and what the console must show after it,
// for the console double and for a real console alike. Before the run the
// console holds "shell 1" to "shell R-1" above the cursor's row R and
// "BOTTOM ROW" on its last row, every cell in the console's own attribute;
// a key press answers the key wait.
struct ConsoleCase {
  std::string name;
  int rows = 25;
  int columns = 80;
  int cursorRow = 1;
  int cursorColumn = 1;
  // The console's colours before the run, as `color 1F` sets them.
  std::uint8_t consoleAttribute = 0x07;
  // A report scene by name, or, when empty, the program (OBJRUB or MODSET)
  // with its arguments on a project of `files`, the current directory.
  std::string scene;
  std::string program;
  std::vector<std::string> arguments;
  std::vector<ProjectFile> files;
  // NO_COLOR set for the run.
  bool noColour = false;
  int exitCode = 0;
  bool keyWait = false;
  // Given the screen after the run and the console's own attribute.
  std::function<void(const ScreenImage&, std::uint8_t own)> check;

  friend void PrintTo(const ConsoleCase& c, std::ostream* out) {
    *out << c.name;
  }
};

const std::vector<ConsoleCase>& consoleCases();

}  // namespace pwb::testing
