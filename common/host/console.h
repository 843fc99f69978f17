#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/host_error.h"

namespace pwb {

enum class Stream { input, output };

class ConsoleDisplay;

// Everything of the process that is not a file: its arguments and
// environment, its standard streams and the terminal behind them, and the
// signals that could end a run halfway.
class Console {
 public:
  virtual ~Console() = default;

  // The program's arguments, without the program name. Where the system
  // hands a program its command line as one text (Windows), its command
  // tail is the one argument.
  virtual std::vector<std::string> arguments() const = 0;
  virtual std::optional<std::string> environment(const char* name) const = 0;

  // Standard output as a byte stream. Bytes are held until flushOutput, so
  // that they go out in few writes; a termination signal writes out what
  // is held before the process ends, so that a killed run leaves its
  // report. Failures are the caller's to ignore.
  virtual void addOutput(std::string_view bytes) = 0;
  virtual HostError flushOutput() = 0;
  // A line on standard error, for notes beside the report.
  virtual void writeError(std::string_view line) = 0;

  virtual bool isTerminal(Stream stream) = 0;
  // The console on standard output as the display of character cells it
  // is, where the system has such a console; none where the terminal is a
  // byte stream that takes escape sequences.
  virtual ConsoleDisplay* display() = 0;
  // Rows and columns of the terminal on standard output, when it says.
  virtual bool terminalSize(int& rows, int& columns) = 0;
  // Whether the terminal on standard output can be read from: standard
  // input when it is a terminal, otherwise the controlling terminal when it
  // is the one standard output shows. The input calls below read it.
  virtual bool hasTerminalInput() = 0;
  virtual void discardTypedAhead() = 0;
  // Up to `size` bytes of terminal input, waiting at most `timeoutMs`
  // (negative: without limit). Returns how many arrived.
  virtual std::size_t readInput(char* buffer, std::size_t size,
                                int timeoutMs) = 0;
  // Puts bytes read from the terminal back into its input, for whoever
  // reads next (the shell, after the run). False where the system forbids.
  virtual bool returnInput(std::string_view bytes) = 0;

  // Keyboard interrupts, broken pipes and a file size limit's signal are
  // ignored from here on; a termination signal first writes the held
  // output and `terminalRestore` to standard output and puts the input
  // mode back.
  virtual void protectRun() = 0;
  virtual void setTerminalRestore(std::string_view terminalRestore) = 0;

 private:
  friend class RawInput;
  // Terminal input without echo or line editing, until endRawInput.
  virtual bool beginRawInput() = 0;
  virtual void endRawInput() = 0;
};

// The terminal's input without echo or line editing while this lives.
class RawInput {
 public:
  explicit RawInput(Console& console)
      : console_(console), active_(console.beginRawInput()) {}
  ~RawInput() {
    if (active_) console_.endRawInput();
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  // False when the terminal's mode could not be changed (a run in the
  // background, or no terminal input).
  bool active() const { return active_; }

 private:
  Console& console_;
  bool active_;
};

}  // namespace pwb
