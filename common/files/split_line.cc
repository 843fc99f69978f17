/*
 * Puts new text over the characters of a line that has NUL bytes among them, each NUL staying
 * where it is. The line is read twice through one block: checkFoundAroundNuls compares all of it
 * with the found text, then rewriteSplitLine reads it again, changes the block and writes back
 * what differs. The whole check comes before the first write, so that a mismatch in a late block
 * cannot leave the line half rewritten.
 */
#include "common/files/split_line.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/files/failure_numbers.h"

namespace pwb {

namespace {

constexpr auto blockSize = static_cast<std::int64_t>(LineScan::blockSize);

// Reads the line through `block` (a block's room) and ends the run unless
// its text between the NULs, its line end and the line end before it are
// as found.
void checkFoundAroundNuls(RewrittenFile& file, const FoundText& found,
                          const LinePlace& line, char* block) {
  const std::string& text = found.text();
  const std::int64_t begin = line.position - 1;
  const std::int64_t end = begin + line.length;
  char endBefore[longestEndBefore];
  file.readExactly(begin - line.endBefore, endBefore, line.endBefore);
  if (!FoundText::beginsLine(WaitingLine{begin, 0, 0, 0, line.endBefore},
                             endBefore))
    file.failChanged(readingBackCall);
  // Counted across blocks, so that neither a NUL nor a block's edge interrupts the comparison.
  std::size_t matched = 0;
  for (std::int64_t offset = begin; offset < end;) {
    const auto delivered =
        static_cast<std::size_t>(std::min(end - offset, blockSize));
    file.readExactly(offset, block, delivered);
    for (std::size_t i = 0; i < delivered; ++i) {
      if (block[i] == '\0') continue;
      if (matched == text.size() || block[i] != text[matched])
        file.failChanged(readingBackCall);
      ++matched;
    }
    offset += static_cast<std::int64_t>(delivered);
  }
  // A line that now holds fewer characters gets through the loop, having matched only the start of
  // the text.
  if (matched != text.size()) file.failChanged(readingBackCall);
  const std::string_view foundEnd = oldLineEnd(line.end);
  if (!foundEnd.empty()) {
    char bytes[2];
    file.readExactly(end, bytes, foundEnd.size());
    if (foundEnd != std::string_view(bytes, foundEnd.size()))
      file.failChanged(readingBackCall);
  }
}

}  // namespace

void rewriteSplitLine(RewrittenFile& file, const FoundText& found,
                      const LinePlace& line, std::string_view text,
                      GatheredLines& waiting) {
  const std::string_view lineEnd = newLineEnd(line.end);
  const bool appendsLineEnd = line.end == LineEnd::endOfFile;
  // The extra room lets a line end follow a full block in the same write.
  std::unique_ptr<char[]> block(
      new (std::nothrow) char[LineScan::blockSize + lineEnd.size()]);
  if (!block)
    file.calls().fail(noMemoryNumber,
                      {Step::writing, FileOperation::writing, "cannot rewrite"},
                      file.path(), "out of memory");
  const std::int64_t begin = line.position - 1;
  const std::int64_t end = begin + line.length;
  checkFoundAroundNuls(file, found, line, block.get());
  std::size_t nextCharacter = 0;
  bool lineEndWritten = false;
  for (std::int64_t offset = begin;
       offset < end && nextCharacter < text.size();) {
    const auto delivered =
        static_cast<std::size_t>(std::min(end - offset, blockSize));
    file.readExactly(offset, block.get(), delivered);
    const bool endsLine = offset + static_cast<std::int64_t>(delivered) == end;
    // The changed bytes from `first` up to `last`, no NUL among them.
    std::size_t first = 0;
    std::size_t last = 0;
    // Equal `first` and `last` mean that no change is pending, as at the second of two NULs.
    // `count` exceeds `last` only when a line end is attached.
    auto writeStretch = [&](std::size_t count) {
      if (last > first)
        file.write(offset + static_cast<std::int64_t>(first),
                   block.get() + first, count - first);
      first = last = 0;
    };
    for (std::size_t i = 0; i < delivered; ++i) {
      if (block[i] == '\0') {
        writeStretch(last);
        continue;
      }
      if (nextCharacter == text.size()) break;
      const char replacement = text[nextCharacter++];
      if (block[i] == replacement) continue;
      // Unchanged bytes between two changes are written along with them: "abc" becoming "xbz"
      // gives first 0, last 3 and one write of three bytes.
      if (last == first) first = i;
      block[i] = replacement;
      last = i + 1;
    }
    // Only a change to the line's very last byte makes a stretch that the line end can join.
    if (appendsLineEnd && endsLine && last == delivered) {
      std::copy(lineEnd.begin(), lineEnd.end(), block.get() + delivered);
      lineEndWritten = true;
      writeStretch(delivered + lineEnd.size());
    } else {
      writeStretch(last);
    }
    offset += static_cast<std::int64_t>(delivered);
  }
  // Also reached when the last byte already was right, or the text ran out before it.
  if (appendsLineEnd && !lineEndWritten) waiting.addLineEnd(end, lineEnd);
}

}  // namespace pwb
