#include "common/report/cell_display.h"

#include <algorithm>

#include "common/host/console_screen.h"

namespace pwb {

CellDisplay::CellDisplay(ConsoleScreen& screen, int rows, int columns)
    : screen_(screen), rows_(rows), columns_(columns) {}

void CellDisplay::begin() {
  begun_ = true;
  screen_.showCursor(false);
}

void CellDisplay::showText(int row, int column, std::string_view cells,
                           std::uint8_t attribute) {
  screen_.writeCells(row, column, cells, attribute);
}

void CellDisplay::scrollWindow(std::uint8_t attribute) {
  screen_.scrollUp(rows_ - 1, attribute);
}

void CellDisplay::clear(std::uint8_t attribute) { screen_.clear(attribute); }

// Cells are stored as they change: nothing waits.
void CellDisplay::changed(CursorPlace /*cursor*/) {}

void CellDisplay::flush(CursorPlace /*cursor*/) {}

void CellDisplay::finish(CursorPlace cursor) {
  if (!begun_) return;
  // The pending wrap stands just after column 80, inside a wider window
  // and on the last column of an 80-column one.
  screen_.placeCursor(cursor.row, std::min(cursor.column, columns_));
  screen_.showCursor(true);
}

}  // namespace pwb
