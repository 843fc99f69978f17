#include "common/report/terminal_display.h"

#include <algorithm>

#include "common/host/console.h"
#include "common/host/terminal.h"

namespace pwb {

namespace {

// Enough for a screenful in one write; a long report still shows as it
// grows.
constexpr std::size_t flushThreshold = 8192;

// ANSI colour number of each of the eight PC colours.
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

TerminalDisplay::TerminalDisplay(Console& console, Terminal& terminal, int rows,
                                 int columns)
    : console_(console), terminal_(terminal), rows_(rows), columns_(columns) {
  pending_.reserve(flushThreshold * 2);
}

void TerminalDisplay::begin() {
  begun_ = true;
  pending_ += "\x1b[?25l";
  pending_ += "\x1b[1;" + std::to_string(rows_ - 1) + "r";
  // Setting the region moves the terminal's cursor.
  terminalRow_ = 0;
}

void TerminalDisplay::showText(int row, int column, std::string_view cells,
                               std::uint8_t attribute) {
  placeTerminalCursor(row, column);
  showAttribute(attribute);
  pending_ += cells;
  terminalColumn_ += static_cast<int>(cells.size());
}

void TerminalDisplay::scrollWindow(std::uint8_t attribute) {
  // A line feed on the region's last row scrolls the region alone; the
  // terminal brings the new row in blank, in the background set before it.
  placeTerminalCursor(rows_ - 1, 1);
  showAttribute(attribute);
  pending_ += '\n';
}

void TerminalDisplay::clear(std::uint8_t attribute) {
  // Erased in the background just shown, as terminals erase.
  showAttribute(attribute);
  pending_ += "\x1b[2J";
}

void TerminalDisplay::changed(CursorPlace cursor) {
  if (pending_.size() >= flushThreshold) flush(cursor);
}

void TerminalDisplay::flush(CursorPlace cursor) {
  if (pending_.empty()) return;
  // Set before the bytes go out, so that a termination signal during the
  // write still puts back what they change. CAN first ends a sequence the
  // signal may have cut in half.
  std::string restore;
  if (begun_) {
    restore = "\x18";
    restore += signalHandBackSequence(cursor);
  }
  terminal_.setRestore(restore);
  // A failed write of the report is ignored, as for a redirected one.
  console_.addOutput(pending_);
  (void)console_.flushOutput();
  pending_.clear();
}

void TerminalDisplay::finish(CursorPlace cursor) {
  if (begun_) pending_ += handBackSequence(cursor);
  flush(cursor);
  terminal_.setRestore("");
}

void TerminalDisplay::placeTerminalCursor(int row, int column) {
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

void TerminalDisplay::showAttribute(std::uint8_t attribute) {
  if (shownAttribute_ == attribute) return;
  pending_ += attributeSequence(attribute);
  shownAttribute_ = attribute;
}

std::string TerminalDisplay::signalHandBackSequence(CursorPlace cursor) const {
  if (cursor.column == 1) return handBackSequence(cursor);
  // The shell's word on the signal ("Terminated") gets a line of its own.
  // The line ends inside the text window, which scrolls when the cursor is
  // on its last row, in plain colours, so that the bottom row stays as it
  // is and the new row is blank.
  return "\x1b[0m" +
         cursorSequence(cursor.row, std::min(cursor.column, columns_)) +
         "\r\n" + handBackSequence({std::min(cursor.row + 1, rows_ - 1), 1});
}

std::string TerminalDisplay::handBackSequence(CursorPlace cursor) const {
  // Column 81 (the pending wrap) is off the edge of an 80-column terminal.
  return "\x1b[r" +
         cursorSequence(cursor.row, std::min(cursor.column, columns_)) +
         "\x1b[?25h\x1b[0m";
}

}  // namespace pwb
