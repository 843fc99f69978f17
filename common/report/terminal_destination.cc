#include "common/report/terminal_destination.h"

#include <algorithm>

#include "common/host/console.h"
#include "common/host/terminal.h"

namespace pwb {

namespace {

// ANSI colour number of each of the eight PC colours.
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Shown for each byte that is no printable ASCII character: a row's worth.
constexpr std::string_view unshownBytes =
    "????????????????????????????????????????"
    "????????????????????????????????????????";

// One cell per byte, and never a control byte: a name holding ESC must not
// be able to drive a terminal, and a byte above 7Fh would take a UTF-8
// terminal's cell count out of step with the layout's.
bool isShown(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code >= 0x20 && code < 0x7F;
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

TerminalDestination::TerminalDestination(Console& console, Terminal& terminal,
                                         int rows, int columns, bool colour,
                                         std::optional<CursorPlace> start)
    : ScreenDestination(rows, colour, start),
      console_(console),
      terminal_(terminal),
      rows_(rows),
      columns_(columns) {}

TerminalDestination::~TerminalDestination() { finish(); }

void TerminalDestination::writeCharacters(std::string_view text) {
  if (text.empty()) return;
  prepare();
  while (!text.empty()) {
    if (atPendingWrap()) moveToNextRow();
    const std::size_t count =
        std::min(text.size(), static_cast<std::size_t>(cellsLeftOnRow()));
    placeTerminalCursor(cursor().row, cursor().column);
    showAttribute(shownAttribute());
    addShown(text.substr(0, count));
    terminalColumn_ += static_cast<int>(count);
    advance(static_cast<int>(count));
    text.remove_prefix(count);
  }
  changed();
}

void TerminalDestination::flush() {
  if (!holding_) return;
  // A failed write of the report is ignored, as for a redirected one.
  (void)console_.flushOutput();
  holding_ = false;
  batchFull_ = false;
}

void TerminalDestination::beginScreen() {
  begun_ = true;
  // Set before the terminal is touched, so that a termination signal from
  // here on puts back what the held bytes change.
  keepRestoreCurrent();
  add("\x1b[?25l");
  add("\x1b[1;" + std::to_string(rows_ - 1) + "r");
  // Setting the region moves the terminal's cursor.
  terminalRow_ = 0;
}

void TerminalDestination::scrollWindow(std::uint8_t attribute) {
  // A line feed on the region's last row scrolls the region alone; the
  // terminal brings the new row in blank, in the background set before it.
  placeTerminalCursor(rows_ - 1, 1);
  showAttribute(attribute);
  add("\n");
}

void TerminalDestination::clearWholeScreen(std::uint8_t attribute) {
  // Erased in the background just shown, as terminals erase.
  showAttribute(attribute);
  add("\x1b[2J");
}

void TerminalDestination::changed() {
  // A change ends here whole, so a batch may end with it.
  keepRestoreCurrent();
  if (batchFull_) flush();
}

void TerminalDestination::handBack() {
  if (begun_) add(handBackSequence(cursor()));
  flush();
  terminal_.setRestore("");
}

void TerminalDestination::add(std::string_view bytes) {
  holding_ = true;
  if (console_.addOutput(bytes)) batchFull_ = true;
}

void TerminalDestination::addShown(std::string_view text) {
  while (!text.empty()) {
    const auto shown = static_cast<std::size_t>(
        std::ranges::find_if_not(text, isShown) - text.begin());
    if (shown > 0) add(text.substr(0, shown));
    text.remove_prefix(shown);
    const auto unshown = static_cast<std::size_t>(
        std::ranges::find_if(text, isShown) - text.begin());
    for (std::size_t left = unshown; left > 0;) {
      const std::size_t count = std::min(left, unshownBytes.size());
      add(unshownBytes.substr(0, count));
      left -= count;
    }
    text.remove_prefix(unshown);
  }
}

void TerminalDestination::placeTerminalCursor(int row, int column) {
  if (terminalRow_ == row && terminalColumn_ == column) return;
  if (terminalRow_ == row && column == 1) {
    // Also leaves an 80-column terminal's own pending wrap.
    add("\r");
  } else {
    add(cursorSequence(row, column));
  }
  terminalRow_ = row;
  terminalColumn_ = column;
}

void TerminalDestination::showAttribute(std::uint8_t attribute) {
  if (shownAttribute_ == attribute) return;
  add(attributeSequence(attribute));
  shownAttribute_ = attribute;
}

void TerminalDestination::keepRestoreCurrent() {
  // The held bytes end with the writer's cursor here. CAN first ends a
  // sequence that a reader who stopped taking them may have left cut.
  if (restoreCursor_ == cursor()) return;
  restoreCursor_ = cursor();
  terminal_.setRestore("\x18" + signalHandBackSequence(cursor()));
}

std::string TerminalDestination::signalHandBackSequence(
    CursorPlace cursor) const {
  if (cursor.column == 1) return handBackSequence(cursor);
  // The shell's word on the signal ("Terminated") gets a line of its own.
  // The line ends inside the text window, which scrolls when the cursor is
  // on its last row, in plain colours, so that the bottom row stays as it
  // is and the new row is blank.
  return "\x1b[0m" +
         cursorSequence(cursor.row, std::min(cursor.column, columns_)) +
         "\r\n" + handBackSequence({std::min(cursor.row + 1, rows_ - 1), 1});
}

std::string TerminalDestination::handBackSequence(CursorPlace cursor) const {
  // Column 81 (the pending wrap) is off the edge of an 80-column terminal.
  return "\x1b[r" +
         cursorSequence(cursor.row, std::min(cursor.column, columns_)) +
         "\x1b[?25h\x1b[0m";
}

}  // namespace pwb
