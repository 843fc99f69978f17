#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/files/line_scan.h"

namespace pwb {

class RewrittenFile;

// A rewritten line waiting for its write: where its new bytes go and which
// of the gathered bytes they are, and what the scan found there (its text
// and line end, and the line end before it), which the file must still
// hold when the line is read back.
struct WaitingLine {
  std::int64_t offset;
  std::size_t first;  // its new bytes, in the gathered bytes
  std::size_t size;
  std::size_t oldSize;  // the found text and its line end; 0: nothing found
  std::uint8_t endBefore;
  bool checked = false;  // read back already
};

// What a rewritten line's bytes were found to be: the text, as long as
// every replacement, and the line ends around it.
class FoundText {
 public:
  // Ends the run with 7 where there is no memory for the text.
  void take(std::string_view found, FileCalls& calls, std::string_view path);
  const std::string& text() const { return text_; }

  // Whether `bytes`, read from where `line` goes, still hold the found
  // text and line end.
  bool readsAsFound(const WaitingLine& line, const char* bytes) const;
  // Whether `bytes`, read from just before `line`, are the line end the
  // scan found before it: a line still begins there.
  static bool beginsLine(const WaitingLine& line, const char* bytes);
  // Reads `line` back from the file, with the line end before it, through
  // `room` (a block and a line end's bytes), and ends the run with 75
  // unless it still reads and begins as found.
  void checkInFile(RewrittenFile& file, const WaitingLine& line,
                   char* room) const;

 private:
  std::string text_;
};

// The bytes of a line end as a rewrite leaves it: CR LF stays, a CR alone
// stays, a last line gets CR LF; a Ctrl-Z is no line end and stays.
std::string_view newLineEnd(LineEnd end);
// The line end the scan found after the line's text, as the file holds
// it: a Ctrl-Z is no part of the line, and a last line has none.
std::string_view oldLineEnd(LineEnd end);

// The longest line end before a line: CR LF.
inline constexpr std::size_t longestEndBefore = 2;

}  // namespace pwb
