#pragma once

#include <string>
#include <vector>

#include "common/host/console.h"
#include "common/host/terminal.h"
#include "common/host/terminal_input.h"

namespace pwb {

// A POSIX terminal on standard output: always a byte stream.
class PosixTerminal final : public Terminal {
 public:
  bool size(int& rows, int& columns) override;
  void setRestore(std::string_view terminalRestore) override;
  bool returnInput(std::string_view bytes) override;
};

// The terminal's keyboard: standard input, or the controlling terminal
// when standard input is elsewhere, which is opened only while it is read.
class PosixTerminalInput final : public TerminalInput {
 public:
  void discardTypedAhead() override;
  std::size_t readInput(char* buffer, std::size_t size, int timeoutMs) override;

 private:
  bool beginRawInput() override;
  void endRawInput() override;
};

// The process's console on Linux, macOS and the BSDs: its standard
// streams, the terminal behind them, and its signals.
class PosixConsole final : public Console {
 public:
  PosixConsole(int argc, char** argv);
  ~PosixConsole() override;

  std::vector<std::string> arguments() const override;
  std::optional<std::string> environment(const char* name) const override;
  void writeError(std::string_view line) override;
  void protectRun() override;
  HostError flushOutput() override;
  bool isTerminal(Stream stream) override;
  Terminal* terminal() override;
  // A POSIX terminal is always a byte stream.
  ConsoleDisplay* display() override { return nullptr; }
  TerminalInput* input() override;

 private:
  std::size_t holdOutput(std::string_view bytes) override;

  std::vector<std::string> arguments_;
  PosixTerminal terminal_;
  PosixTerminalInput input_;
};

}  // namespace pwb
