/*
 * Keeps a grid of character cells in memory and applies the drawing calls to it at once, so that
 * image() can copy out the whole screen. A run calls begin(), which hides the cursor, then draws,
 * then calls finish(), which places the cursor and shows it. The drawing calls pass through
 * noteChange(), which counts those made while the cursor is still visible. Rows and columns count
 * from 1; at() turns them into an index.
 */
#include "tests/fake_console_display.h"

#include <algorithm>
#include <stdexcept>

#include "tests/utf16_text.h"

namespace pwb::testing {

FakeConsoleDisplay::FakeConsoleDisplay(int rows, int columns,
                                       std::uint8_t ownAttribute)
    : rows_(rows),
      columns_(columns),
      ownAttribute_(ownAttribute),
      cells_(static_cast<std::size_t>(rows * columns),
             Cell{u' ', ownAttribute}) {}

void FakeConsoleDisplay::putText(int row, const std::string& text) {
  // Only characters change, not attributes. The cast keeps bytes from 0x80 up from being
  // sign-extended into a wrong UTF-16 unit.
  for (std::size_t i = 0; i < text.size(); ++i)
    at(row, 1 + static_cast<int>(i)).character =
        static_cast<unsigned char>(text[i]);
}

void FakeConsoleDisplay::setCursor(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
}

FakeConsoleDisplay::Cell& FakeConsoleDisplay::at(int row, int column) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_)
    throw std::out_of_range("no cell " + std::to_string(row) + "," +
                            std::to_string(column));
  // Cells lie row after row: with 80 columns, row 2, column 3 is index 82.
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

const FakeConsoleDisplay::Cell& FakeConsoleDisplay::cell(int row,
                                                         int column) const {
  return const_cast<FakeConsoleDisplay*>(this)->at(row, column);
}

ScreenImage FakeConsoleDisplay::image() const {
  ScreenImage image;
  image.rows = rows_;
  image.columns = columns_;
  for (int row = 1; row <= rows_; ++row) {
    std::u16string text;
    std::vector<std::uint8_t> attributes;
    for (int column = 1; column <= columns_; ++column) {
      text += cell(row, column).character;
      attributes.push_back(cell(row, column).attribute);
    }
    image.cells.push_back(text);
    image.attributes.push_back(attributes);
  }
  image.cursorRow = cursorRow_;
  image.cursorColumn = cursorColumn_;
  image.cursorVisible = cursorVisible_;
  return image;
}

void FakeConsoleDisplay::noteChange() {
  if (cursorVisible_) ++changesWhileCursorShown_;
}

bool FakeConsoleDisplay::size(int& rows, int& columns) {
  if (!sizeKnown_) return false;
  rows = rows_;
  columns = columns_;
  return true;
}

std::optional<CursorPlace> FakeConsoleDisplay::cursor() {
  if (!cursorKnown_) return std::nullopt;
  return CursorPlace{cursorRow_, cursorColumn_};
}

void FakeConsoleDisplay::begin() {
  begun_ = true;
  cursorVisible_ = false;
}

void FakeConsoleDisplay::showText(int row, int column, std::string_view cells,
                                  std::uint8_t attribute) {
  noteChange();
  ++cellWrites_;
  const std::u16string units = utf16Of(cells);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const int where = column + static_cast<int>(i);
    // Text that runs past the right edge is cut off, not wrapped.
    if (where > columns_) break;
    at(row, where) =
        Cell{units[i], consoleCellAttribute(attribute, ownAttribute_)};
  }
}

void FakeConsoleDisplay::scrollWindow(std::uint8_t attribute) {
  noteChange();
  // The bottom row stays put: of 25 rows, 2 to 24 move up, 24 is blanked and 25 is untouched.
  const int lastRow = rows_ - 1;
  for (int row = 1; row < lastRow; ++row)
    for (int column = 1; column <= columns_; ++column)
      at(row, column) = at(row + 1, column);
  for (int column = 1; column <= columns_; ++column)
    at(lastRow, column) =
        Cell{u' ', consoleCellAttribute(attribute, ownAttribute_)};
}

void FakeConsoleDisplay::clear(std::uint8_t attribute) {
  noteChange();
  const Cell blank{u' ', consoleCellAttribute(attribute, ownAttribute_)};
  for (Cell& cell : cells_) cell = blank;
}

void FakeConsoleDisplay::finish(CursorPlace cursor) {
  if (!begun_) return;
  // Must come before the cursor is shown again, or every finish() would count as a visible change.
  noteChange();
  // A column past the right edge is pulled back to the last one; the row is taken as given.
  setCursor(cursor.row, std::min(cursor.column, columns_));
  cursorVisible_ = true;
}

}  // namespace pwb::testing
