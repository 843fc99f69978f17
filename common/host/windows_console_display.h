#pragma once

#include <windows.h>

#include "common/host/console_display.h"

namespace pwb {

// The cells of a Windows console's visible window, written with the
// console's wide cell calls, one UTF-16 code unit a cell, so that a name
// shows as the system spells it: each change is stored as it is made, a PC text
// attribute as the console attribute it stands for on this console (plain
// text in the console's own colours, blink as a bright background). The
// console's own attribute, which its next text is written in, is never
// changed. Its cursor stays hidden where it was and is put at the writer's
// cursor when the console is handed back.
class WindowsConsoleDisplay final : public ConsoleDisplay {
 public:
  explicit WindowsConsoleDisplay(HANDLE output) : output_(output) {}

  bool size(int& rows, int& columns) override;
  std::optional<CursorPlace> cursor() override;
  void begin() override;
  void showText(int row, int column, std::string_view cells,
                std::uint8_t attribute) override;
  void scrollWindow(std::uint8_t attribute) override;
  void clear(std::uint8_t attribute) override;
  void finish(CursorPlace cursor) override;

 private:
  // Reads the window's place in the screen buffer and the console's own
  // colours, once: the report's rows stay where the run found the window,
  // and its plain text in the colours the console had then.
  bool findWindow();
  WORD shown(std::uint8_t attribute) const {
    return consoleCellAttribute(attribute, ownAttribute_);
  }
  int rows() const { return window_.Bottom - window_.Top + 1; }
  int columns() const { return window_.Right - window_.Left + 1; }
  COORD cellAt(int row, int column) const;
  void showCursor(bool shown);

  HANDLE output_;
  bool windowKnown_ = false;
  SMALL_RECT window_ = {};
  COORD cursor_ = {};
  std::uint8_t ownAttribute_ = 0x07;
  bool begun_ = false;
};

}  // namespace pwb
