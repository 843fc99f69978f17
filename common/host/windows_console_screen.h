#pragma once

#include <windows.h>

#include "common/host/console_screen.h"

namespace pwb {

// The cells of a Windows console's visible window, written with the
// console's cell calls: a PC text attribute is a console attribute as it
// stands, its blink bit showing as a bright background.
class WindowsConsoleScreen final : public ConsoleScreen {
 public:
  explicit WindowsConsoleScreen(HANDLE output) : output_(output) {}

  bool size(int& rows, int& columns) override;
  bool cursor(int& row, int& column) override;
  void writeCells(int row, int column, std::string_view cells,
                  std::uint8_t attribute) override;
  void scrollUp(int lastRow, std::uint8_t attribute) override;
  void clear(std::uint8_t attribute) override;
  void placeCursor(int row, int column) override;
  void showCursor(bool shown) override;

 private:
  // Reads the window's place in the screen buffer, once: the report's rows
  // stay where the run found the window.
  bool findWindow();
  COORD cellAt(int row, int column) const;

  HANDLE output_;
  bool windowKnown_ = false;
  SMALL_RECT window_ = {};
  COORD cursor_ = {};
};

}  // namespace pwb
