#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/screen_image.h"

namespace pwb::testing {

// What the console probe saw: the console after the run, the attribute it
// writes its next text in, the run's exit code, and how many keys it had
// to press for the key wait.
struct ProbeResult {
  ScreenImage screen;
  int textAttribute = -1;
  int exitCode = -1;
  int keysPressed = 0;
};

// Starts the console probe in a pseudo console of `rows` and `columns` of
// its own, in the colours of `attribute`, with the cursor at `cursorRow`,
// `cursorColumn`, and reads back what it wrote down. `run` is "scene NAME"
// or "program PATH ARGUMENT...".
ProbeResult runOnConsole(int rows, int columns, int cursorRow, int cursorColumn,
                         std::uint8_t attribute,
                         const std::vector<std::string>& run,
                         const std::string& directory = "");

}  // namespace pwb::testing
