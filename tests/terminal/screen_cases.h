#pragma once

// Runs of the built programs on a terminal, one table of cases read back
// on two independent screens: the emulated one (libvterm, on a
// pseudo-terminal of the test's own) and tmux (through capture-pane and
// its own view of the cursor and the scrolling region). A screen that
// cannot answer a question says so, and the question is left out there.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/terminal/emulated_screen.h"

namespace pwb::testing {

enum class Key { up, functionKey5, letter };

// One run of a program on a terminal, as a shell would start it there.
struct ScreenRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string directory;
  int rows;
  // Shown before the program starts, as a shell would leave the screen;
  // the cursor ends where these bytes leave it.
  std::string before;
  // Set for the program, beyond what the screen's terminal sets.
  std::map<std::string, std::string> environment;
};

// A terminal with a run on it.
class TestScreen {
 public:
  // Cells and colours as the emulated screen holds them, whichever screen
  // reads them back.
  static constexpr int defaultColour = EmulatedScreen::defaultColour;
  using Cell = EmulatedScreen::Cell;

  virtual ~TestScreen() = default;

  // Shows the run's output until `text` is on some row; false on timeout.
  virtual bool waitForText(const std::string& text) = 0;
  // Waits until the run has taken raw input and the pause after it, in
  // which keys count as typed ahead, is over.
  virtual bool waitPastTheKeyPause() = 0;
  virtual void press(Key key) = 0;
  // The run's exit code once it has ended; -1000 when it has not.
  virtual int waitForExit() = 0;
  // What the run wrote on standard error.
  virtual std::string errors() = 0;

  // Rows and columns counted from 1. A row without its trailing blanks.
  virtual std::string rowText(int row) = 0;
  virtual Cell cell(int row, int column) = 0;
  virtual int cursorRow() = 0;
  virtual int cursorColumn() = 0;
  virtual bool cursorVisible() = 0;
  // The scrolling region's first and last rows, where the screen tells.
  virtual std::optional<std::pair<int, int>> scrollRegion() = 0;

  // Once the run has ended: whether the terminal's input is back in line
  // mode with echo, what is left in it for the shell, and whether a line
  // feed on the bottom row scrolls the whole screen (no region left).
  virtual bool inputIsCanonicalWithEcho() = 0;
  virtual std::string unreadInput() = 0;
  virtual bool lineFeedScrollsWholeScreen() = 0;
  // The cell a character typed now lands in, once the shell has it.
  virtual Cell typedAtTheCursor(char c) = 0;
};

struct ScreenKind {
  const char* name;
  friend void PrintTo(const ScreenKind* s, std::ostream* out) {
    *out << s->name;
  }
  std::function<std::unique_ptr<TestScreen>(const ScreenRun&)> start;
};

struct ScreenCase;

class BothScreens : public ::testing::TestWithParam<
                        std::tuple<const ScreenKind*, const ScreenCase*>> {};

// The table, for each screen's program to instantiate.
const std::vector<const ScreenCase*>& screenCases();

std::string screenCaseName(
    const ::testing::TestParamInfo<BothScreens::ParamType>& param);

// What a shell leaves: numbered lines above the cursor, at column 1 of
// `cursorRow`, nothing below it but a marked bottom row.
std::string shellScreen(int rows, int cursorRow);

// Rows `from` to `to` of a screen, as text.
template <class Screen>
std::vector<std::string> rowsOf(Screen& screen, int from, int to) {
  std::vector<std::string> rows;
  for (int row = from; row <= to; ++row) rows.push_back(screen.rowText(row));
  return rows;
}

// The lines of a redirected report as a screen shows them: trailing blanks
// are not told apart from an empty rest of the row.
std::vector<std::string> linesOf(const std::string& crlfText);

}  // namespace pwb::testing
