#include "common/report/screen_destination.h"

#include <algorithm>
#include <string>
#include <utility>

namespace pwb {

namespace {

constexpr std::uint8_t normalAttribute = 0x07;
constexpr int pendingWrapColumn = lineWidth + 1;

// One cell per byte, and never a control byte: a name holding ESC must not
// be able to drive a terminal, and a byte above 7Fh would take a UTF-8
// terminal's cell count out of step with the layout's.
char shownByte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code >= 0x20 && code < 0x7F ? byte : '?';
}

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

ScreenDestination::ScreenDestination(std::unique_ptr<ScreenDisplay> display,
                                     int rows, bool colour,
                                     std::optional<CursorPlace> start)
    : ScreenDestination(*display, rows, colour, start) {
  ownedDisplay_ = std::move(display);
}

ScreenDestination::ScreenDestination(ScreenDisplay& display, int rows,
                                     bool colour,
                                     std::optional<CursorPlace> start)
    : display_(display),
      rows_(rows),
      colour_(colour),
      cellText_(display.cellText()) {
  const CursorPlace found = start.value_or(CursorPlace{rows_, 1});
  column_ = std::clamp(found.column, 1, pendingWrapColumn);
  if (found.row >= rows_) {
    // The bottom row stays out of the window: start above it, and make
    // room there once the run first shows something.
    row_ = rows_ - 1;
    scrollAtFirstChange_ = true;
  } else {
    row_ = std::max(found.row, 1);
  }
}

ScreenDestination::~ScreenDestination() { finish(); }

int ScreenDestination::position() const { return column_ - 1; }

std::size_t ScreenDestination::columns(std::string_view text) const {
  if (cellText_ == CellText::bytes) return text.size();
  std::size_t cells = 0;
  while (!text.empty()) {
    const CellCharacter character = firstCharacter(text);
    cells += static_cast<std::size_t>(character.cells);
    text.remove_prefix(character.length);
  }
  return cells;
}

void ScreenDestination::writeCharacters(std::string_view text) {
  if (text.empty()) return;
  prepareDisplay();
  if (cellText_ == CellText::bytes) {
    writeBytes(text);
  } else {
    writeCellCharacters(text);
  }
  display_.changed(cursor());
}

void ScreenDestination::writeBytes(std::string_view text) {
  std::string cells;
  while (!text.empty()) {
    if (column_ == pendingWrapColumn) moveToNextRow();
    const std::size_t count = std::min(
        text.size(), static_cast<std::size_t>(pendingWrapColumn - column_));
    cells.assign(text.substr(0, count));
    std::ranges::transform(cells, cells.begin(), shownByte);
    display_.showText(row_, column_, cells, shownAttribute());
    column_ += static_cast<int>(count);
    text.remove_prefix(count);
  }
}

void ScreenDestination::writeCellCharacters(std::string_view text) {
  std::string cells;
  int width = 0;
  const auto show = [&] {
    if (width == 0) return;
    display_.showText(row_, column_, cells, shownAttribute());
    column_ += width;
    cells.clear();
    width = 0;
  };
  while (!text.empty()) {
    const CellCharacter character = firstCharacter(text);
    // A character of two cells never stands half on one row: where only
    // column 80 is left, it begins the next, as on a terminal.
    if (column_ + width + character.cells > pendingWrapColumn) {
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

void ScreenDestination::newLine() {
  prepareDisplay();
  moveToNextRow();
  display_.changed(cursor());
}

void ScreenDestination::setAttribute(std::uint8_t attribute) {
  prepareDisplay();
  attribute_ = attribute;
}

void ScreenDestination::clearScreen() {
  prepareDisplay();
  display_.clear(shownAttribute());
  row_ = 1;
  column_ = 1;
  display_.changed(cursor());
}

void ScreenDestination::writePlain(std::string_view text) {
  // The failure report is plain console output, never in the report's
  // colours.
  const std::uint8_t reportAttribute = attribute_;
  attribute_ = normalAttribute;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char byte = text[i];
    if (byte != '\r' && byte != '\n') continue;
    writeCharacters(text.substr(start, i - start));
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n') {
      newLine();
    } else {
      prepareDisplay();
      column_ = 1;
    }
    start = i + 1;
  }
  writeCharacters(text.substr(start));
  attribute_ = reportAttribute;
}

void ScreenDestination::flush() { display_.flush(cursor()); }

void ScreenDestination::finish() {
  if (finished_) return;
  finished_ = true;
  display_.finish(cursor());
}

void ScreenDestination::prepareDisplay() {
  if (prepared_) return;
  prepared_ = true;
  display_.begin();
  if (scrollAtFirstChange_) {
    scrollAtFirstChange_ = false;
    display_.scrollWindow(shownAttribute());
  }
}

void ScreenDestination::moveToNextRow() {
  column_ = 1;
  if (row_ < rows_ - 1) {
    ++row_;
  } else {
    display_.scrollWindow(shownAttribute());
  }
}

std::uint8_t ScreenDestination::shownAttribute() const {
  return colour_ ? attribute_ : normalAttribute;
}

}  // namespace pwb
