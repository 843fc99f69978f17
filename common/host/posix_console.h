#pragma once

#include <string>
#include <vector>

#include "common/host/console.h"

namespace pwb {

// The process's console on Linux, macOS and the BSDs: its standard
// streams, the terminal behind them, and its signals.
class PosixConsole final : public Console {
 public:
  PosixConsole(int argc, char** argv);
  ~PosixConsole() override;

  // From now on, memory running out so far that the C++ run-time cannot
  // make an exception ends the process with the output held so far,
  // `report`, the terminal put back, and exit code 255, instead of an
  // abort. `report` must stay valid.
  static void endWithReportWhenMemoryRunsOut(std::string_view report);

  std::vector<std::string> arguments() const override;
  std::optional<std::string> environment(const char* name) const override;
  void addOutput(std::string_view bytes) override;
  HostError flushOutput() override;
  void writeError(std::string_view line) override;
  bool isTerminal(Stream stream) override;
  // A POSIX terminal is always a byte stream.
  ConsoleDisplay* display() override { return nullptr; }
  bool terminalSize(int& rows, int& columns) override;
  bool hasTerminalInput() override;
  void discardTypedAhead() override;
  std::size_t readInput(char* buffer, std::size_t size, int timeoutMs) override;
  bool returnInput(std::string_view bytes) override;
  void protectRun() override;
  void setTerminalRestore(std::string_view terminalRestore) override;

 private:
  bool beginRawInput() override;
  void endRawInput() override;

  std::vector<std::string> arguments_;
};

}  // namespace pwb
