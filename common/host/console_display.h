#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/host/cursor_place.h"

namespace pwb {

// A console that is itself a display of character cells with colour
// attributes, as a PC's display memory was: the report is stored in its
// cells, with no terminal bytes in between, one UTF-16 code unit a cell (a
// character of any script is one cell, one beyond U+FFFF two), so that
// names show as the system spells them. Rows and columns count from 1
// within the console's visible window, as the run found it. The screen
// destination keeps the writer's cursor and the window rules; the display
// only stores what it is told, at the places it is told, each change as it
// is made. Attributes are PC text attributes: foreground in bits 0-3,
// background in bits 4-6, blink in bit 7.
class ConsoleDisplay {
 public:
  virtual ~ConsoleDisplay() = default;

  // Rows and columns of the visible window; false when the console cannot
  // say.
  virtual bool size(int& rows, int& columns) = 0;
  // Where the console's own cursor stands, when it can say.
  virtual std::optional<CursorPlace> cursor() = 0;
  // Before the run's first change: the console's cursor hidden.
  virtual void begin() = 0;
  // `cells` from (row, column) on, all in `attribute`: UTF-8 text of as
  // many UTF-16 code units as cells, none a control character, never
  // passing column 80.
  virtual void showText(int row, int column, std::string_view cells,
                        std::uint8_t attribute) = 0;
  // The text window (rows 1 to N-1) up one row, its new last row blank in
  // `attribute`.
  virtual void scrollWindow(std::uint8_t attribute) = 0;
  // The whole window blank in `attribute`.
  virtual void clear(std::uint8_t attribute) = 0;
  // The last call: once begun, the console's cursor at `cursor` (column 81
  // is the pending wrap) and shown.
  virtual void finish(CursorPlace cursor) = 0;
};

// The console attribute a cell is stored in for the PC attribute
// `attribute`, on a console whose own attribute (the colours its text has
// when the run starts) is `own`. Light grey and black are the console's own
// foreground and background, as a terminal shows them in its default
// colours, so that plain text looks like the rest of the console; every
// other colour is what it says, but that a colour on the console's own
// background that is the background's colour takes the other intensity,
// so that it stays readable; blink, which a console cannot show, is the
// bright background.
std::uint8_t consoleCellAttribute(std::uint8_t attribute, std::uint8_t own);

}  // namespace pwb
