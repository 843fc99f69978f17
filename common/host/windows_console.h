#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/host/console.h"
#include "common/host/windows_console_display.h"

namespace pwb {

// The process's console on Windows: its arguments and environment in
// UTF-8, its standard handles, the console behind them as a display of
// cells and a keyboard, and the keyboard's breaks.
class WindowsConsole final : public Console {
 public:
  WindowsConsole();
  ~WindowsConsole() override;

  // From now on, memory running out so far that the C++ run-time cannot
  // make an exception ends the process with the output held so far,
  // `report`, the console's input mode put back, and exit code 255,
  // instead of an abort. `report` must stay valid.
  static void endWithReportWhenMemoryRunsOut(std::string_view report);

  std::vector<std::string> arguments() const override;
  std::optional<std::string> environment(const char* name) const override;
  void addOutput(std::string_view bytes) override;
  HostError flushOutput() override;
  void writeError(std::string_view line) override;
  bool isTerminal(Stream stream) override;
  ConsoleDisplay* display() override;
  bool terminalSize(int& rows, int& columns) override;
  bool hasTerminalInput() override;
  void discardTypedAhead() override;
  // A key press arrives as the UTF-8 bytes of its character; a key that
  // types none (a cursor or function key) as one NUL byte. Releasing a
  // key, or pressing Shift, Ctrl or Alt alone, is no input.
  std::size_t readInput(char* buffer, std::size_t size, int timeoutMs) override;
  bool returnInput(std::string_view bytes) override;
  void protectRun() override;
  void setTerminalRestore(std::string_view terminalRestore) override;

 private:
  // Ends the process when memory has run out beyond what an exception
  // needs: this console's held output, then the report.
  [[noreturn]] static void endWithoutMemory();

  bool beginRawInput() override;
  void endRawInput() override;
  // Takes one input event, waiting up to `timeoutMs`; false when none came.
  bool takeInputEvent(DWORD timeoutMs);

  std::vector<std::string> arguments_;
  HANDLE output_;
  HANDLE error_;
  // The console's keyboard: standard input, or the console itself when
  // standard input is redirected but standard output shows the console.
  HANDLE input_ = nullptr;
  bool inputOpened_ = false;
  bool inputLooked_ = false;
  std::unique_ptr<WindowsConsoleDisplay> display_;
  std::string held_;
  std::string typed_;
  wchar_t highSurrogate_ = 0;
  DWORD savedInputMode_ = 0;
  bool rawInput_ = false;
};

}  // namespace pwb
