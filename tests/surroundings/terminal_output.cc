#include "tests/surroundings/terminal_output.h"

#include <regex>

namespace pwb::testing::surroundings {

namespace {

constexpr char escape = '\x1b';
constexpr char cancel = '\x18';

// The final bytes of the sequences the tools write: cursor place,
// scrolling region, cursor shown and hidden, colours, clear, the cursor
// query; R is the terminal's own answer to it, echoed.
bool isKnownFinal(char c) {
  switch (c) {
    case 'H':
    case 'r':
    case 'h':
    case 'l':
    case 'm':
    case 'J':
    case 'n':
    case 'R':
      return true;
    default:
      return false;
  }
}

bool isParameter(char c) {
  return (c >= '0' && c <= '9') || c == ';' || c == '?';
}

// Reads the control sequence at `i`; returns where the bytes after it
// start, or bytes.size() when there is nothing more to read.
std::size_t readSequence(std::string_view bytes, std::size_t i,
                         TerminalOutput& out) {
  std::size_t j = i + 1;
  if (j < bytes.size() && bytes[j] == '[') {
    ++j;
    while (j < bytes.size() && isParameter(bytes[j])) ++j;
  }
  if (j == bytes.size()) {
    out.cutAtEnd = true;
    return j;
  }
  // Cut short by a signal; the handler's CAN ends it.
  if (bytes[j] == cancel) return j + 1;
  if (j < i + 2 || !isKnownFinal(bytes[j])) {
    out.problem =
        "an unknown or broken control sequence at byte " + std::to_string(i);
    return bytes.size();
  }
  if (bytes.substr(i, j + 1 - i) == "\x1b[?25l") out.prepared = true;
  return j + 1;
}

}  // namespace

TerminalOutput readTerminalOutput(std::string_view bytes) {
  TerminalOutput out;
  std::size_t i = 0;
  while (i < bytes.size() && out.problem.empty()) {
    const char c = bytes[i];
    if (c == escape) {
      i = readSequence(bytes, i, out);
      continue;
    }
    ++i;
    if (c == '\r' || c == '\n' || c == cancel) continue;
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code >= 0x7f) {
      out.problem = "byte " + std::to_string(code) + " shown raw at byte " +
                    std::to_string(i - 1);
      break;
    }
    out.text += c;
  }
  // An answer to the cursor query that arrived after the terminal was back
  // in line mode is echoed; it is the terminal's text, not the report's.
  static const std::regex echoedAnswer(R"(\^\[\[[0-9]+;[0-9]+R)");
  out.text = std::regex_replace(out.text, echoedAnswer, "");
  static const std::regex handBack(
      "\x1b\\[r\x1b\\[[0-9]+;([0-9]+)H\x1b\\[\\?25h\x1b\\[0m$");
  const std::string all(bytes);
  std::smatch found;
  out.handedBack = std::regex_search(all, found, handBack);
  if (out.handedBack) out.handBackColumn = std::stoi(found[1].str());
  return out;
}

std::string shownText(std::string_view report) {
  std::string text;
  for (const char c : report) {
    if (c == '\r' || c == '\n') continue;
    const auto code = static_cast<unsigned char>(c);
    text += code == 0 || (code >= 0x20 && code < 0x7f) ? c : '?';
  }
  return text;
}

std::string withTerminalLineEnds(std::string_view report) {
  std::string text;
  for (const char c : report) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

}  // namespace pwb::testing::surroundings
