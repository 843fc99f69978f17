#pragma once

#include <optional>
#include <string>

#include "common/report/cursor_report.h"
#include "common/report/report_destination.h"

namespace pwb {

class Console;

// The terminal shown as the 80-column console: rows 1 to N-1 are the text
// window and the terminal's scrolling region, row N is never written or
// scrolled. The writer's cursor lives here, not in the terminal: the
// terminal's own cursor stays hidden and is put at the writer's cursor when
// the terminal is handed back.
class ScreenDestination final : public ReportDestination {
 public:
  // `rows` and `columns` are the terminal's; `colour` false shows every
  // attribute as the terminal's normal text. Without a `start` the cursor
  // is taken to be at column 1 of the bottom row.
  ScreenDestination(Console& console, int rows, int columns, bool colour,
                    std::optional<CursorPlace> start);
  ~ScreenDestination() override;

  int position() const override;
  void writeCharacters(std::string_view text) override;
  void newLine() override;
  void setAttribute(std::uint8_t attribute) override;
  void clearScreen() override;
  void writePlain(std::string_view text) override;
  void flush() override;
  void finish() override;

 private:
  void prepareDisplay();
  void moveToNextRow();
  void scrollWindow();
  void placeTerminalCursor(int row, int column);
  void showAttribute();
  std::string handBackSequence() const;
  void flushWhenFull();

  Console& console_;
  const int rows_;
  const int columns_;
  const bool colour_;
  int row_ = 1;
  // 1 to 81; 81 is the pending wrap.
  int column_ = 1;
  std::uint8_t attribute_ = 0x07;
  bool prepared_ = false;
  bool scrollAtFirstChange_ = false;
  bool finished_ = false;
  // Where the terminal's cursor stands once the waiting bytes are shown;
  // row 0 when that is not known. Column 81 is just after column 80.
  int terminalRow_ = 0;
  int terminalColumn_ = 0;
  // The attribute the terminal writes in; none before the first one.
  std::optional<std::uint8_t> shownAttribute_;
  std::string pending_;
};

}  // namespace pwb
