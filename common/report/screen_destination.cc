/*
 * Keeps the writer's cursor and attribute for a screen whose bottom row is left alone, and turns
 * line ends, clears and plain text into steps that a derived class carries out. The public changes
 * first go through prepare(), which sets the screen up once. After finish() has handed the screen
 * back, further calls to it do nothing.
 */
#include "common/report/screen_destination.h"

#include <algorithm>

namespace pwb {

namespace {
constexpr std::uint8_t normalAttribute = 0x07;
}  // namespace

ScreenDestination::ScreenDestination(int rows, bool colour,
                                     std::optional<CursorPlace> start)
    : rows_(rows), colour_(colour) {
  const CursorPlace found = start.value_or(CursorPlace{rows_, 1});
  column_ = std::clamp(found.column, 1, pendingWrapColumn);
  if (found.row >= rows_) {
    // The bottom row stays out of the window: start above it, and make
    // room there once the run first shows something.
    row_ = rows_ - 1;
    // With 25 rows and a start on row 25, the cursor is kept on row 24, and the first prepare()
    // scrolls once to blank that row.
    scrollAtFirstChange_ = true;
  } else {
    row_ = std::max(found.row, 1);
  }
}

void ScreenDestination::newLine() {
  prepare();
  moveToNextRow();
  changed();
}

void ScreenDestination::setAttribute(std::uint8_t attribute) {
  prepare();
  attribute_ = attribute;
}

void ScreenDestination::clearScreen() {
  prepare();
  clearWholeScreen(shownAttribute());
  row_ = 1;
  column_ = 1;
  changed();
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
    // Steps onto the LF of a CR LF pair, so that the pair ends one line; a lone CR only returns to
    // column 1.
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n') {
      newLine();
    } else {
      prepare();
      column_ = 1;
    }
    start = i + 1;
  }
  writeCharacters(text.substr(start));
  attribute_ = reportAttribute;
}

void ScreenDestination::finish() {
  if (finished_) return;
  finished_ = true;
  handBack();
}

void ScreenDestination::prepare() {
  if (prepared_) return;
  prepared_ = true;
  beginScreen();
  if (scrollAtFirstChange_) {
    scrollAtFirstChange_ = false;
    scrollWindow(shownAttribute());
  }
}

// From column 81 this still goes down one row only, so a full line and its newLine() leave no
// blank row.
void ScreenDestination::moveToNextRow() {
  column_ = 1;
  if (row_ < rows_ - 1) {
    ++row_;
  } else {
    scrollWindow(shownAttribute());
  }
}

std::uint8_t ScreenDestination::shownAttribute() const {
  return colour_ ? attribute_ : normalAttribute;
}

}  // namespace pwb
