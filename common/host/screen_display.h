#pragma once

#include <cstdint>
#include <string_view>

namespace pwb {

// What one cell of a display holds.
enum class CellText {
  // One byte: a terminal, whose cells the layout must count as it does, so
  // that only printable ASCII reaches it and every other byte is "?".
  bytes,
  // One UTF-16 code unit, as a console of wide-character cells keeps
  // them: a character of any script is one cell, one beyond U+FFFF two
  // (its surrogate pair). Names then show as the system spells them.
  utf16Units,
};

// A cell of the display, counted from 1.
struct CursorPlace {
  int row = 1;
  int column = 1;

  friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

// How the screen destination's changes reach a display: bytes for a
// terminal, or the cells of a console. The screen destination keeps the
// writer's cursor and the window rules; a display only shows what it is
// told, at the places it is told. Attributes are PC text attributes:
// foreground in bits 0-3, background in bits 4-6, blink in bit 7.
class ScreenDisplay {
 public:
  virtual ~ScreenDisplay() = default;

  // Before the run's first change: the display's cursor hidden, the text
  // window (rows 1 to N-1) set up.
  virtual void begin() = 0;
  // What its cells hold; the text it is given is made for that.
  virtual CellText cellText() const { return CellText::bytes; }
  // `cells` from (row, column) on, all in `attribute`, none a control
  // character, and they never pass column 80: one byte a cell, or where
  // the cells hold UTF-16, UTF-8 text of as many code units as cells.
  virtual void showText(int row, int column, std::string_view cells,
                        std::uint8_t attribute) = 0;
  // The text window up one row, its new last row blank in `attribute`.
  virtual void scrollWindow(std::uint8_t attribute) = 0;
  // The whole display blank in `attribute`.
  virtual void clear(std::uint8_t attribute) = 0;
  // After each change, with the writer's cursor then: a display that holds
  // what it shows may send it on now.
  virtual void changed(CursorPlace cursor) = 0;
  // Everything shown so far reaches the display.
  virtual void flush(CursorPlace cursor) = 0;
  // The last call: everything shown reaches the display and, once begun,
  // the display is handed back with its cursor at `cursor` (column 81 is
  // the pending wrap) and shown.
  virtual void finish(CursorPlace cursor) = 0;
};

}  // namespace pwb
