#include "common/report/console_destination.h"

#include <string>

namespace pwb {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The first character of `text` as a console of UTF-16 cells shows it: how
// many bytes of `text` it is, the cells it takes, and whether it shows as
// itself. A control character, or a byte that begins no well-formed UTF-8
// character, is one cell "?", so that the layout stays the console's.
struct CellCharacter {
  std::size_t length = 1;
  int cells = 1;
  bool shown = false;
};

CellCharacter firstCharacter(std::string_view text) {
  const auto byte = [&text](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, 1, lead >= 0x20 && lead < 0x7F};
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(byte(i))) return {};
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF are no
  // characters; C1 controls are controls.
  const bool wellFormed = (length != 3 || code >= 0x800) &&
                          (length != 4 || code >= 0x10000) &&
                          (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF;
  if (!wellFormed) return {};
  if (code >= 0x80 && code < 0xA0) return {length, 1, false};
  return {length, code >= 0x10000 ? 2 : 1, true};
}

}  // namespace

ConsoleDestination::ConsoleDestination(ConsoleDisplay& display, int rows,
                                       bool colour,
                                       std::optional<CursorPlace> start)
    : ScreenDestination(rows, colour, start), display_(display) {}

ConsoleDestination::~ConsoleDestination() { finish(); }

std::size_t ConsoleDestination::columns(std::string_view text) const {
  std::size_t cells = 0;
  while (!text.empty()) {
    const CellCharacter character = firstCharacter(text);
    cells += static_cast<std::size_t>(character.cells);
    text.remove_prefix(character.length);
  }
  return cells;
}

void ConsoleDestination::writeCharacters(std::string_view text) {
  if (text.empty()) return;
  prepare();
  std::string cells;
  int width = 0;
  const auto show = [&] {
    if (width == 0) return;
    display_.showText(cursor().row, cursor().column, cells, shownAttribute());
    advance(width);
    cells.clear();
    width = 0;
  };
  while (!text.empty()) {
    const CellCharacter character = firstCharacter(text);
    // A character of two cells never stands half on one row: where only
    // column 80 is left, it begins the next, as on a terminal.
    if (width + character.cells > cellsLeftOnRow()) {
      show();
      moveToNextRow();
    }
    if (character.shown) {
      cells.append(text.substr(0, character.length));
    } else {
      cells += '?';
    }
    width += character.cells;
    text.remove_prefix(character.length);
  }
  show();
}

}  // namespace pwb
