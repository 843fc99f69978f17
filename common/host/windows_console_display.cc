#include "common/host/windows_console_display.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/host/windows_text.h"

namespace pwb {

bool WindowsConsoleDisplay::findWindow() {
  if (windowKnown_) return true;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output_, &info)) return false;
  window_ = info.srWindow;
  cursor_ = info.dwCursorPosition;
  // The colours alone: the console's other flags (underscore, reverse
  // video, grid lines, halves of a wide character) are no PC attribute's.
  ownAttribute_ = static_cast<std::uint8_t>(info.wAttributes & 0xFF);
  windowKnown_ = true;
  return true;
}

COORD WindowsConsoleDisplay::cellAt(int row, int column) const {
  return COORD{static_cast<SHORT>(window_.Left + column - 1),
               static_cast<SHORT>(window_.Top + row - 1)};
}

bool WindowsConsoleDisplay::size(int& rows, int& columns) {
  if (!findWindow()) return false;
  rows = this->rows();
  columns = this->columns();
  return true;
}

std::optional<CursorPlace> WindowsConsoleDisplay::cursor() {
  if (!findWindow()) return std::nullopt;
  return CursorPlace{cursor_.Y - window_.Top + 1, cursor_.X - window_.Left + 1};
}

void WindowsConsoleDisplay::begin() {
  begun_ = true;
  showCursor(false);
}

void WindowsConsoleDisplay::showText(int row, int column,
                                     std::string_view cells,
                                     std::uint8_t attribute) {
  if (!findWindow()) return;
  // Each UTF-16 code unit is a cell, as the console keeps them.
  std::wstring wide;
  if (!toWide(cells, wide)) wide.assign(cells.size(), L'?');
  const int count =
      std::min(static_cast<int>(wide.size()), columns() - (column - 1));
  if (count <= 0) return;
  std::vector<CHAR_INFO> stored(static_cast<std::size_t>(count));
  const WORD cellAttribute = shown(attribute);
  for (int i = 0; i < count; ++i) {
    stored[static_cast<std::size_t>(i)].Char.UnicodeChar =
        wide[static_cast<std::size_t>(i)];
    stored[static_cast<std::size_t>(i)].Attributes = cellAttribute;
  }
  const COORD first = cellAt(row, column);
  SMALL_RECT region = {first.X, first.Y,
                       static_cast<SHORT>(first.X + count - 1), first.Y};
  // A failed store is ignored, as a failed write of the report is.
  WriteConsoleOutputW(output_, stored.data(),
                      COORD{static_cast<SHORT>(count), 1}, COORD{0, 0},
                      &region);
}

void WindowsConsoleDisplay::scrollWindow(std::uint8_t attribute) {
  if (!findWindow() || rows() < 3) return;
  // Rows 2 to N-1 move to row 1, within rows 1 to N-1: the row they leave
  // is filled, the bottom row does not change.
  const auto last = static_cast<SHORT>(window_.Bottom - 1);
  const SMALL_RECT moved = {window_.Left, static_cast<SHORT>(window_.Top + 1),
                            window_.Right, last};
  const SMALL_RECT rows = {window_.Left, window_.Top, window_.Right, last};
  CHAR_INFO blank;
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = shown(attribute);
  ScrollConsoleScreenBufferW(output_, &moved, &rows,
                             COORD{window_.Left, window_.Top}, &blank);
}

void WindowsConsoleDisplay::clear(std::uint8_t attribute) {
  if (!findWindow()) return;
  const auto width = static_cast<DWORD>(columns());
  for (SHORT y = window_.Top; y <= window_.Bottom; ++y) {
    DWORD done = 0;
    FillConsoleOutputCharacterW(output_, L' ', width, COORD{window_.Left, y},
                                &done);
    FillConsoleOutputAttribute(output_, shown(attribute), width,
                               COORD{window_.Left, y}, &done);
  }
}

void WindowsConsoleDisplay::finish(CursorPlace cursor) {
  if (!begun_ || !findWindow()) return;
  // The pending wrap stands just after column 80, inside a wider window
  // and on the last column of an 80-column one.
  SetConsoleCursorPosition(
      output_, cellAt(cursor.row, std::min(cursor.column, columns())));
  showCursor(true);
}

void WindowsConsoleDisplay::showCursor(bool shown) {
  CONSOLE_CURSOR_INFO info;
  if (!GetConsoleCursorInfo(output_, &info)) return;
  info.bVisible = shown ? TRUE : FALSE;
  SetConsoleCursorInfo(output_, &info);
}

}  // namespace pwb
