#pragma once

#include <cstdint>
#include <string_view>

namespace pwb {

// A console that is a screen of character cells with PC text attributes,
// as a PC's display memory was: the report is stored in its cells, with no
// terminal bytes in between. Rows and columns count from 1 within the
// console's visible window.
class ConsoleScreen {
 public:
  virtual ~ConsoleScreen() = default;

  // Rows and columns of the visible window; false when the console cannot
  // say.
  virtual bool size(int& rows, int& columns) = 0;
  // Where the console's own cursor stands, relative to the window.
  virtual bool cursor(int& row, int& column) = 0;
  // One cell per byte of `cells` from (row, column) on, each in
  // `attribute`; cells past the window's right edge are left out.
  virtual void writeCells(int row, int column, std::string_view cells,
                          std::uint8_t attribute) = 0;
  // Rows 2 to `lastRow` move up one row, row 1's cells are lost and row
  // `lastRow` becomes blank in `attribute`; the rows below stay.
  virtual void scrollUp(int lastRow, std::uint8_t attribute) = 0;
  // Every cell of the window blank in `attribute`.
  virtual void clear(std::uint8_t attribute) = 0;
  virtual void placeCursor(int row, int column) = 0;
  virtual void showCursor(bool shown) = 0;
};

}  // namespace pwb
