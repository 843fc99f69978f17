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
// terminal's cell count out of step with the layout's. A console of cells
// shows the same, so that both displays agree.
char shownByte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code >= 0x20 && code < 0x7F ? byte : '?';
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
    : display_(display), rows_(rows), colour_(colour) {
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

void ScreenDestination::writeCharacters(std::string_view text) {
  if (text.empty()) return;
  prepareDisplay();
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
  display_.changed(cursor());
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
