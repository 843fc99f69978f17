#pragma once

#include <optional>
#include <string>

#include "common/host/cursor_place.h"

namespace pwb {

class Console;
class Terminal;

// Picks the terminal's answer to a cursor position query out of the bytes
// that arrive on its input, keeping everything else (keys typed ahead, an
// arrow key) in the order it came.
class CursorReportScanner {
 public:
  // The place once the byte completed an answer; nothing is taken after.
  std::optional<CursorPlace> take(char byte);
  // Everything taken that was not the answer, a started answer included.
  std::string keptBytes() const { return kept_ + candidate_; }

 private:
  bool extendsCandidate(char byte) const;

  std::string kept_;
  std::string candidate_;
};

// How long a terminal may take to answer, per byte it sends.
inline constexpr int cursorReportTimeoutMs = 1000;

// Asks the terminal on standard output where its cursor is, reading the
// answer from the terminal's input without echo. Whatever else arrives
// meanwhile is handed back to that input. Nothing when the terminal cannot
// be read or does not answer in time.
std::optional<CursorPlace> askCursorPlace(Console& console, Terminal& terminal);

}  // namespace pwb
