#include "common/report/screen_destination.h"

#include <algorithm>

#include "common/host/console.h"

namespace pwb {

namespace {

// Enough for a screenful in one write; a long report still shows as it
// grows.
constexpr std::size_t flushThreshold = 8192;
constexpr std::uint8_t normalAttribute = 0x07;
constexpr int pendingWrapColumn = lineWidth + 1;

// ANSI colour number of each of the eight PC colours.
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One cell per byte, and never a control byte: a name holding ESC must not
// be able to drive the terminal, and a byte above 7Fh would take a UTF-8
// terminal's cell count out of step with the layout's.
char shownByte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code >= 0x20 && code < 0x7F ? byte : '?';
}

std::string cursorSequence(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The SGR sequence that shows a PC text attribute.
std::string attributeSequence(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  // Light grey on black is the terminal's own normal text, so that the
  // user's theme stays.
  std::string sequence = "\x1b[0";
  if (attribute & 0x80) sequence += ";5";
  if (foreground != 7) {
    sequence += ';';
    sequence +=
        std::to_string(foreground < 8 ? 30 + ansiColour[foreground]
                                      : 90 + ansiColour[foreground - 8]);
  }
  if (background != 0) {
    sequence += ';';
    sequence += std::to_string(40 + ansiColour[background]);
  }
  sequence += 'm';
  return sequence;
}

}  // namespace

ScreenDestination::ScreenDestination(Console& console, int rows, int columns,
                                     bool colour,
                                     std::optional<CursorPlace> start)
    : console_(console), rows_(rows), columns_(columns), colour_(colour) {
  pending_.reserve(flushThreshold * 2);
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
  while (!text.empty()) {
    if (column_ == pendingWrapColumn) moveToNextRow();
    const std::size_t count = std::min(
        text.size(), static_cast<std::size_t>(pendingWrapColumn - column_));
    placeTerminalCursor(row_, column_);
    showAttribute();
    for (std::size_t i = 0; i < count; ++i) pending_ += shownByte(text[i]);
    column_ += static_cast<int>(count);
    terminalColumn_ += static_cast<int>(count);
    text.remove_prefix(count);
  }
  flushWhenFull();
}

void ScreenDestination::newLine() {
  prepareDisplay();
  moveToNextRow();
  flushWhenFull();
}

void ScreenDestination::setAttribute(std::uint8_t attribute) {
  prepareDisplay();
  attribute_ = attribute;
}

void ScreenDestination::clearScreen() {
  prepareDisplay();
  showAttribute();
  // Erased in the background just shown, as terminals erase.
  pending_ += "\x1b[2J";
  row_ = 1;
  column_ = 1;
  flushWhenFull();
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

void ScreenDestination::flush() {
  if (pending_.empty()) return;
  // Set before the bytes go out, so that a termination signal during the
  // write still puts back what they change. CAN first ends a sequence the
  // signal may have cut in half.
  std::string restore;
  if (prepared_) {
    restore = "\x18";
    restore += handBackSequence();
  }
  console_.setTerminalRestore(restore);
  // A failed write of the report is ignored, as for a redirected one.
  console_.addOutput(pending_);
  (void)console_.flushOutput();
  pending_.clear();
}

void ScreenDestination::finish() {
  if (finished_) return;
  finished_ = true;
  if (prepared_) pending_ += handBackSequence();
  flush();
  console_.setTerminalRestore("");
}

void ScreenDestination::prepareDisplay() {
  if (prepared_) return;
  prepared_ = true;
  pending_ += "\x1b[?25l";
  pending_ += "\x1b[1;" + std::to_string(rows_ - 1) + "r";
  // Setting the region moves the terminal's cursor.
  terminalRow_ = 0;
  if (scrollAtFirstChange_) {
    scrollAtFirstChange_ = false;
    scrollWindow();
  }
}

void ScreenDestination::moveToNextRow() {
  column_ = 1;
  if (row_ < rows_ - 1) {
    ++row_;
  } else {
    scrollWindow();
  }
}

void ScreenDestination::scrollWindow() {
  // A line feed on the region's last row scrolls the region alone; the
  // terminal brings the new row in blank, in the background set before it.
  placeTerminalCursor(rows_ - 1, 1);
  showAttribute();
  pending_ += '\n';
}

void ScreenDestination::placeTerminalCursor(int row, int column) {
  if (terminalRow_ == row && terminalColumn_ == column) return;
  if (terminalRow_ == row && column == 1) {
    // Also leaves an 80-column terminal's own pending wrap.
    pending_ += '\r';
  } else {
    pending_ += cursorSequence(row, column);
  }
  terminalRow_ = row;
  terminalColumn_ = column;
}

void ScreenDestination::showAttribute() {
  const std::uint8_t wanted = colour_ ? attribute_ : normalAttribute;
  if (shownAttribute_ == wanted) return;
  pending_ += attributeSequence(wanted);
  shownAttribute_ = wanted;
}

std::string ScreenDestination::handBackSequence() const {
  // Column 81 (the pending wrap) is off the edge of an 80-column terminal.
  return "\x1b[r" + cursorSequence(row_, std::min(column_, columns_)) +
         "\x1b[?25h\x1b[0m";
}

void ScreenDestination::flushWhenFull() {
  if (pending_.size() >= flushThreshold) flush();
}

}  // namespace pwb
