#include "common/files/found_line.h"

#include <algorithm>
#include <new>

#include "common/files/failure_numbers.h"
#include "common/files/rewritten_file.h"
#include "common/files/same_text.h"

namespace pwb {

std::string_view newLineEnd(LineEnd end) {
  switch (end) {
    case LineEnd::crLf:
    case LineEnd::endOfFile:
      return "\r\n";
    case LineEnd::cr:
      return "\r";
    case LineEnd::endOfData:
      return "";
  }
  return "";
}

std::string_view oldLineEnd(LineEnd end) {
  switch (end) {
    case LineEnd::crLf:
      return "\r\n";
    case LineEnd::cr:
      return "\r";
    case LineEnd::endOfFile:
    case LineEnd::endOfData:
      return "";
  }
  return "";
}

void FoundText::take(std::string_view found, FileCalls& calls,
                     std::string_view path) {
  try {
    text_ = found;
  } catch (const std::bad_alloc&) {
    calls.fail(noMemoryNumber,
               {Step::writing, FileOperation::writing, "cannot rewrite"}, path,
               "out of memory");
  }
}

bool FoundText::readsAsFound(const WaitingLine& line, const char* bytes) const {
  if (line.oldSize == 0) return true;
  // The line end found is told by its length: CR LF, a CR alone, or none.
  const std::size_t text = text_.size();
  const std::size_t lineEnd = line.oldSize - text;
  return sameText(std::string_view(bytes, text), text_) &&
         (lineEnd < 1 || bytes[text] == '\r') &&
         (lineEnd < 2 || bytes[text + 1] == '\n');
}

bool FoundText::beginsLine(const WaitingLine& line, const char* bytes) {
  switch (line.endBefore) {
    case 0:
      return line.offset == 0;
    case 1:
      return bytes[0] == '\r';
    default:
      return bytes[0] == '\r' && bytes[1] == '\n';
  }
}

void FoundText::checkInFile(RewrittenFile& file, const WaitingLine& line,
                            char* room) const {
  if (line.oldSize == 0) return;
  // With the line end before it: the bytes before a line may have changed
  // while the line's own did not, and it then begins no line.
  const std::size_t before = line.endBefore;
  const std::int64_t from = line.offset - static_cast<std::int64_t>(before);
  if (line.oldSize <= LineScan::blockSize) {
    file.readExactly(from, room, before + line.oldSize);
    if (!beginsLine(line, room) || !readsAsFound(line, room + before))
      file.failChanged(readingBackCall);
    return;
  }
  file.readExactly(from, room, before);
  if (!beginsLine(line, room)) file.failChanged(readingBackCall);
  // A line longer than the room is compared a room at a time.
  std::string expected = text_;
  expected.resize(line.oldSize, '\r');
  if (line.oldSize - text_.size() == 2) expected.back() = '\n';
  for (std::size_t done = 0; done < line.oldSize;) {
    const std::size_t count =
        std::min(line.oldSize - done, LineScan::blockSize);
    file.readExactly(line.offset + static_cast<std::int64_t>(done), room,
                     count);
    if (std::string_view(room, count) !=
        std::string_view(expected).substr(done, count))
      file.failChanged(readingBackCall);
    done += count;
  }
}

}  // namespace pwb
