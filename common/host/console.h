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
class Terminal;
class TerminalInput;

// The process beyond its files: its arguments and environment, its
// standard output held for few writes and its standard error, the signals
// that could end a run halfway; and, where standard output shows on one,
// the terminal or console behind it and its keyboard.
class Console {
 public:
  virtual ~Console() = default;

  // The program's arguments, without the program name. Where the system
  // hands a program its command line as one text (Windows), its command
  // tail is the one argument.
  virtual std::vector<std::string> arguments() const = 0;
  virtual std::optional<std::string> environment(const char* name) const = 0;
  // A line on standard error, for notes beside the report, ended by "\n":
  // the host ends it as its text for people ends a line.
  virtual void writeError(std::string_view line) = 0;
  // Keyboard interrupts, broken pipes and a file size limit's signal are
  // ignored from here on; a termination signal first writes the held
  // output and puts the terminal back.
  virtual void protectRun() = 0;

  // Standard output as a byte stream, held in one buffer until
  // flushOutput, so that it goes out in few writes; a termination signal
  // writes out what is held before the process ends, so that a killed run
  // leaves its report. True once what is held fills a batch: the caller
  // then flushes where its piece of output ends, never inside an escape
  // sequence. Failures are the caller's to ignore.
  bool addOutput(std::string_view bytes) {
    return holdOutput(bytes) >= outputBatch;
  }
  virtual HostError flushOutput() = 0;

  virtual bool isTerminal(Stream stream) = 0;
  // Standard output's terminal where it is one that takes escape
  // sequences; none otherwise.
  virtual Terminal* terminal() = 0;
  // Standard output's console as the display of character cells it is,
  // where the system has such a console; none otherwise.
  virtual ConsoleDisplay* display() = 0;
  // The keyboard of that terminal or console, where the run can read it:
  // standard input when it is that terminal, otherwise the controlling
  // terminal when standard output shows it. None otherwise.
  virtual TerminalInput* input() = 0;

  // Large enough that a run of thousands of files makes few writes, small
  // enough that a reader of a pipe or a terminal sees the report as it
  // grows.
  static constexpr std::size_t outputBatch = 8192;

 private:
  // Adds `bytes` to the held output; how many bytes it then holds.
  virtual std::size_t holdOutput(std::string_view bytes) = 0;
};

}  // namespace pwb
