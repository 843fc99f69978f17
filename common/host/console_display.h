#pragma once

#include <cstdint>
#include <optional>

#include "common/host/screen_display.h"

namespace pwb {

// A console that is itself a display of character cells with colour
// attributes, as a PC's display memory was: the report is stored in its
// cells, with no terminal bytes in between. Rows and columns count from 1
// within the console's visible window, as the run found it.
class ConsoleDisplay : public ScreenDisplay {
 public:
  // Rows and columns of the visible window; false when the console cannot
  // say.
  virtual bool size(int& rows, int& columns) = 0;
  // Where the console's own cursor stands, when it can say.
  virtual std::optional<CursorPlace> cursor() = 0;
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
