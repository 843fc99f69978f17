#pragma once

#include <optional>
#include <string>

#include "common/host/screen_display.h"

namespace pwb {

class Console;
class Terminal;

// A terminal on standard output, driven by ANSI escape sequences: the text
// window is its scrolling region, its own cursor stays hidden and is put
// at the writer's cursor when the terminal is handed back. Bytes go out in
// batches.
class TerminalDisplay final : public ScreenDisplay {
 public:
  // `rows` and `columns` are the terminal's.
  TerminalDisplay(Console& console, Terminal& terminal, int rows, int columns);

  void begin() override;
  void showText(int row, int column, std::string_view cells,
                std::uint8_t attribute) override;
  void scrollWindow(std::uint8_t attribute) override;
  void clear(std::uint8_t attribute) override;
  void changed(CursorPlace cursor) override;
  void flush(CursorPlace cursor) override;
  void finish(CursorPlace cursor) override;

 private:
  void placeTerminalCursor(int row, int column);
  void showAttribute(std::uint8_t attribute);
  std::string handBackSequence(CursorPlace cursor) const;
  // What a termination signal writes: the hand-back on a line of its own.
  std::string signalHandBackSequence(CursorPlace cursor) const;

  Console& console_;
  Terminal& terminal_;
  const int rows_;
  const int columns_;
  bool begun_ = false;
  // Where the terminal's cursor stands once the waiting bytes are shown;
  // row 0 when that is not known. Column 81 is just after column 80.
  int terminalRow_ = 0;
  int terminalColumn_ = 0;
  // The attribute the terminal writes in; none before the first one.
  std::optional<std::uint8_t> shownAttribute_;
  std::string pending_;
};

}  // namespace pwb
