#include "common/report/cursor_report.h"

#include <cctype>

#include "common/host/console.h"
#include "common/host/terminal.h"
#include "common/host/terminal_input.h"

namespace pwb {

namespace {

// ESC [ row ; column R, each number of at most this many digits.
constexpr std::size_t maxDigits = 5;
// A user who keeps typing cannot keep the run waiting for ever.
constexpr std::size_t maxKeptBytes = 256;
// Nor keep it handing keys back.
constexpr std::size_t maxHandedBack = 4096;

bool isDigit(char byte) {
  return std::isdigit(static_cast<unsigned char>(byte)) != 0;
}

int numberAt(const std::string& text, std::size_t from, std::size_t to) {
  int value = 0;
  for (std::size_t i = from; i < to; ++i) value = value * 10 + (text[i] - '0');
  return value < 1 ? 1 : value;
}

}  // namespace

bool CursorReportScanner::extendsCandidate(char byte) const {
  if (candidate_.size() == 1) return byte == '[';
  const std::size_t separator = candidate_.find(';');
  if (separator == std::string::npos) {
    const std::size_t digits = candidate_.size() - 2;
    if (isDigit(byte)) return digits < maxDigits;
    return byte == ';' && digits > 0;
  }
  const std::size_t digits = candidate_.size() - separator - 1;
  if (isDigit(byte)) return digits < maxDigits;
  return byte == 'R' && digits > 0;
}

std::optional<CursorPlace> CursorReportScanner::take(char byte) {
  if (!candidate_.empty()) {
    if (extendsCandidate(byte)) {
      candidate_ += byte;
      if (byte != 'R') return std::nullopt;
      const std::size_t separator = candidate_.find(';');
      CursorPlace place{
          numberAt(candidate_, 2, separator),
          numberAt(candidate_, separator + 1, candidate_.size() - 1)};
      candidate_.clear();
      return place;
    }
    // Not the answer after all: a key the user pressed, say.
    kept_ += candidate_;
    candidate_.clear();
  }
  if (byte == '\x1b') {
    candidate_ = byte;
  } else {
    kept_ += byte;
  }
  return std::nullopt;
}

std::optional<CursorPlace> askCursorPlace(Console& console,
                                          Terminal& terminal) {
  TerminalInput* input = console.input();
  if (!input) return std::nullopt;
  // Without echo and line editing, so that the answer neither shows on the
  // screen nor waits for a line end.
  const RawInput raw(*input);
  if (!raw.active()) return std::nullopt;
  std::optional<CursorPlace> place;
  console.addOutput("\x1b[6n");
  if (console.flushOutput() == HostError::none) {
    CursorReportScanner scanner;
    char byte;
    // One byte at a time, so that what follows the answer stays unread.
    while (!place && scanner.keptBytes().size() < maxKeptBytes &&
           input->readInput(&byte, 1, cursorReportTimeoutMs) == 1)
      place = scanner.take(byte);
    // Keys typed right behind the answer are still unread; what is handed
    // back goes in behind them, so they are taken along to keep the order
    // they were typed in. Handed back while echo is still off, so that the
    // shell shows them once, when it reads them.
    std::string kept = scanner.keptBytes();
    char unread[256];
    for (std::size_t count = 0;
         kept.size() < maxHandedBack &&
         (count = input->readInput(unread, sizeof unread, 0)) > 0;)
      kept.append(unread, count);
    if (!kept.empty()) terminal.returnInput(kept);
  }
  return place;
}

}  // namespace pwb
