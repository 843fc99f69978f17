#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host/console_screen.h"
#include "tests/screen_image.h"

namespace pwb::testing {

// A console of character cells in memory, for the screen destination's
// cell form: what is stored where, in which attribute, and how.
class FakeScreen final : public ConsoleScreen {
 public:
  struct Cell {
    char character = ' ';
    std::uint8_t attribute = 0x07;
  };

  FakeScreen(int rows, int columns);

  // Setting up: text on a row from column 1, and the console's cursor.
  void putText(int row, const std::string& text);
  void setCursor(int row, int column);
  // A console that cannot say its size or its cursor.
  void setUnknownSize() { sizeKnown_ = false; }
  void setUnknownCursor() { cursorKnown_ = false; }

  // Reading back.
  ScreenImage image() const;
  int cellWrites() const { return cellWrites_; }
  // Calls that changed cells or the cursor, before the cursor was hidden.
  int changesWhileCursorShown() const { return changesWhileCursorShown_; }

  // ConsoleScreen.
  bool size(int& rows, int& columns) override;
  bool cursor(int& row, int& column) override;
  void writeCells(int row, int column, std::string_view cells,
                  std::uint8_t attribute) override;
  void scrollUp(int lastRow, std::uint8_t attribute) override;
  void clear(std::uint8_t attribute) override;
  void placeCursor(int row, int column) override;
  void showCursor(bool shown) override;

 private:
  Cell& at(int row, int column);
  const Cell& cell(int row, int column) const;
  void noteChange();

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorVisible_ = true;
  bool sizeKnown_ = true;
  bool cursorKnown_ = true;
  int cellWrites_ = 0;
  int changesWhileCursorShown_ = 0;
};

}  // namespace pwb::testing
