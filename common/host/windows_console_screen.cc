/*
 * Draws in the visible window of a Windows console by storing character cells straight into its
 * screen buffer. Callers count rows and columns from 1 at the window's top left corner, and cellAt
 * turns these into buffer coordinates. Everything but showCursor first needs findWindow, whose one
 * successful reading the later calls share; while it fails, they draw nothing or return false.
 */
#include "common/host/windows_console_screen.h"

#include <algorithm>
#include <vector>

namespace pwb {

// Only success is remembered, so a failed query is tried again on the next call.
bool WindowsConsoleScreen::findWindow() {
  if (windowKnown_) return true;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output_, &info)) return false;
  window_ = info.srWindow;
  cursor_ = info.dwCursorPosition;
  windowKnown_ = true;
  return true;
}

// Needs a successful findWindow and checks no bounds. With Left 0 and Top 100, row 1, column 5 is
// X 4, Y 100.
COORD WindowsConsoleScreen::cellAt(int row, int column) const {
  return COORD{static_cast<SHORT>(window_.Left + column - 1),
               static_cast<SHORT>(window_.Top + row - 1)};
}

bool WindowsConsoleScreen::size(int& rows, int& columns) {
  if (!findWindow()) return false;
  rows = window_.Bottom - window_.Top + 1;
  columns = window_.Right - window_.Left + 1;
  return true;
}

// Tells where the cursor stood when findWindow succeeded; placeCursor does not update it.
bool WindowsConsoleScreen::cursor(int& row, int& column) {
  if (!findWindow()) return false;
  row = cursor_.Y - window_.Top + 1;
  column = cursor_.X - window_.Left + 1;
  return true;
}

void WindowsConsoleScreen::writeCells(int row, int column,
                                      std::string_view cells,
                                      std::uint8_t attribute) {
  if (!findWindow()) return;
  // In an 80-column window, column 78 leaves room for 3 cells; longer text is cut, not wrapped.
  const int room = window_.Right - window_.Left + 1 - (column - 1);
  const int count = std::min(static_cast<int>(cells.size()), room);
  if (count <= 0) return;
  std::vector<CHAR_INFO> stored(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Without the cast, a signed char would sign-extend: 0xC4 would become U+FFC4 instead of
    // U+00C4.
    stored[static_cast<std::size_t>(i)].Char.UnicodeChar =
        static_cast<unsigned char>(cells[static_cast<std::size_t>(i)]);
    stored[static_cast<std::size_t>(i)].Attributes = attribute;
  }
  const COORD first = cellAt(row, column);
  SMALL_RECT region = {first.X, first.Y,
                       static_cast<SHORT>(first.X + count - 1), first.Y};
  // A failed store is ignored, as a failed write of the report is.
  WriteConsoleOutputW(output_, stored.data(),
                      COORD{static_cast<SHORT>(count), 1}, COORD{0, 0},
                      &region);
}

void WindowsConsoleScreen::scrollUp(int lastRow, std::uint8_t attribute) {
  if (!findWindow() || lastRow < 2) return;
  // Rows 2 to the last move to row 1, within rows 1 to the last: the row
  // they leave is filled, nothing outside the rows changes.
  const auto last = static_cast<SHORT>(window_.Top + lastRow - 1);
  // With Top 100 and lastRow 24, buffer rows 101 to 123 move to 100 to 122, and 123 is blanked.
  const SMALL_RECT moved = {window_.Left, static_cast<SHORT>(window_.Top + 1),
                            window_.Right, last};
  const SMALL_RECT rows = {window_.Left, window_.Top, window_.Right, last};
  CHAR_INFO blank;
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = attribute;
  ScrollConsoleScreenBufferW(output_, &moved, &rows,
                             COORD{window_.Left, window_.Top}, &blank);
}

void WindowsConsoleScreen::clear(std::uint8_t attribute) {
  if (!findWindow()) return;
  const int columns = window_.Right - window_.Left + 1;
  const auto width = static_cast<DWORD>(columns);
  // Filled row by row, since one long fill would run past the window's right edge in a wider
  // buffer.
  for (SHORT y = window_.Top; y <= window_.Bottom; ++y) {
    DWORD done = 0;
    FillConsoleOutputCharacterW(output_, L' ', width, COORD{window_.Left, y},
                                &done);
    FillConsoleOutputAttribute(output_, attribute, width,
                               COORD{window_.Left, y}, &done);
  }
}

void WindowsConsoleScreen::placeCursor(int row, int column) {
  if (!findWindow()) return;
  SetConsoleCursorPosition(output_, cellAt(row, column));
}

void WindowsConsoleScreen::showCursor(bool shown) {
  CONSOLE_CURSOR_INFO info;
  // Read first because the set call also takes the cursor's size, which must stay as it is.
  if (!GetConsoleCursorInfo(output_, &info)) return;
  info.bVisible = shown ? TRUE : FALSE;
  SetConsoleCursorInfo(output_, &info);
}

}  // namespace pwb
