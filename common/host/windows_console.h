#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/host/console.h"
#include "common/host/terminal_input.h"
#include "common/host/windows_console_display.h"

namespace pwb {

// The console's keyboard: key presses as the bytes of their characters.
class WindowsKeyboard final : public TerminalInput {
 public:
  // `owned`: the handle was opened for this keyboard, and closes with it.
  WindowsKeyboard(HANDLE input, bool owned) : input_(input), owned_(owned) {}
  ~WindowsKeyboard();
  WindowsKeyboard(const WindowsKeyboard&) = delete;
  WindowsKeyboard& operator=(const WindowsKeyboard&) = delete;

  void discardTypedAhead() override;
  // A key press arrives as the UTF-8 bytes of its character; a key that
  // types none (a cursor or function key) as one NUL byte. Releasing a
  // key, or pressing Shift, Ctrl or Alt alone, is no input.
  std::size_t readInput(char* buffer, std::size_t size, int timeoutMs) override;

 private:
  friend class WindowsConsole;
  bool beginRawInput() override;
  void endRawInput() override;
  // Takes one input event, waiting up to `timeoutMs`; false when none came.
  bool takeInputEvent(DWORD timeoutMs);

  HANDLE input_;
  bool owned_;
  std::string typed_;
  wchar_t highSurrogate_ = 0;
  DWORD savedInputMode_ = 0;
  bool rawInput_ = false;
};

// The process's console on Windows: its arguments and environment in
// UTF-8, its standard handles, the console behind them as a display of
// cells and a keyboard, and the keyboard's breaks. Text for a console goes
// through its wide calls, text for a file or a pipe as UTF-8 bytes; lines
// on standard error end in CR LF. A console is never a
// byte stream that takes escape sequences here, and no signal ends a run
// halfway, so there is no terminal to put back.
class WindowsConsole final : public Console {
 public:
  WindowsConsole();
  ~WindowsConsole() override;

  // Ends the process when memory has run out beyond what an exception
  // needs: this console's held output, then the report.
  [[noreturn]] static void endWithoutMemory();

  std::vector<std::string> arguments() const override;
  std::optional<std::string> environment(const char* name) const override;
  void writeError(std::string_view line) override;
  void protectRun() override;
  HostError flushOutput() override;
  bool isTerminal(Stream stream) override;
  Terminal* terminal() override { return nullptr; }
  ConsoleDisplay* display() override;
  TerminalInput* input() override;

 private:
  std::size_t holdOutput(std::string_view bytes) override;

  std::vector<std::string> arguments_;
  HANDLE output_;
  HANDLE error_;
  bool outputIsConsole_;
  std::unique_ptr<WindowsConsoleDisplay> display_;
  // The console's keyboard: standard input, or the console itself when
  // standard input is redirected but standard output shows the console.
  std::unique_ptr<WindowsKeyboard> keyboard_;
  bool inputLooked_ = false;
  std::string held_;
  // The start of a character that the last write to the console cut off.
  std::string unfinished_;
};

}  // namespace pwb
