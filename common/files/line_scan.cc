#include "common/files/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "common/files/failure_numbers.h"
#include "common/files/plain_lines.h"
#include "common/files/project_files.h"
#include "common/files/same_text.h"
#include "common/files/special_bytes.h"

namespace pwb {

namespace {

constexpr char ctrlZ = '\x1a';

static_assert(LineScan::readSize % specialChunkSize == 0,
              "a chunk never reaches past the buffer");
static_assert(LineScan::readSize % LineScan::blockSize == 0,
              "a read fills whole blocks");

// The first byte after a run of NULs, or `end`.
const char* skipNuls(const char* p, const char* end) {
  while (p != end && *p == '\0') ++p;
  return p;
}

}  // namespace

std::int64_t offsetAfter(const LinePlace& line) {
  std::int64_t end = line.position - 1 + line.length;
  if (line.end == LineEnd::crLf) end += 2;
  if (line.end == LineEnd::cr) end += 1;
  return end;
}

LineScan::LineScan(ProjectFiles& files, std::string_view path,
                   std::source_location where)
    : fileSystem_(files.fileSystem()),
      failures_(files.failures()),
      files_(&files),
      path_(path) {
  const std::string hostPath = files.hostPath(path, where);
  allocate(where);
  const HostError opened =
      fileSystem_.openForReading(hostPath, handle_, status_);
  if (opened != HostError::none)
    fail(failureNumber(opened, FileOperation::opening), "cannot open",
         hostErrorText(opened), where);
  open_ = true;
}

LineScan::LineScan(const OpenFile& file, std::int64_t offset,
                   std::source_location where)
    : fileSystem_(file.fileSystem),
      failures_(file.failures),
      handle_(file.handle),
      open_(true),
      ownsFile_(false),
      operation_(file.operation),
      path_(file.path),
      bufferStart_(offset),
      status_(file.status) {
  allocate(where);
}

void LineScan::allocate(std::source_location where) {
  buffer_.reset(static_cast<char*>(
      ::operator new[](readSize, bufferAlignment, std::nothrow)));
  if (!buffer_) fail(noMemoryNumber, "cannot read", "out of memory", where);
  try {
    text_.reserve(maximumTextLength + 1);
  } catch (const std::bad_alloc&) {
    fail(noMemoryForTextNumber, "cannot read",
         "out of memory for a line's text", where);
  }
}

LineScan::~LineScan() {
  // Only when the run ends while the scan is under way: a failure to close
  // then changes nothing.
  if (open_ && ownsFile_) (void)fileSystem_.close(handle_);
}

bool LineScan::refill(std::source_location where) {
  bufferStart_ += static_cast<std::int64_t>(valid_);
  valid_ = 0;
  index_ = 0;
  chunkStart_ = noChunk;
  std::size_t delivered = 0;
  if (!endFound_) {
    const HostError error = fileSystem_.readAt(
        handle_, bufferStart_, buffer_.get(), readSize, delivered);
    if (error != HostError::none)
      fail(failureNumber(error, operation_), "cannot read",
           hostErrorText(error), where);
    // Short of what was asked and as far as the file reached when it was
    // opened: another read could only find it grown since, and what a
    // file holds is taken as it was at its opening.
    endFound_ =
        delivered == 0 ||
        (delivered < readSize &&
         bufferStart_ + static_cast<std::int64_t>(delivered) >= status_.size);
  }
  valid_ = delivered;
  // The search reads whole 64-byte chunks and drops the bits past the
  // valid bytes; the rest of a short block's last chunk gets a value all
  // the same, so that no byte read was never written.
  if (const std::size_t cut = delivered % specialChunkSize; cut != 0)
    std::memset(buffer_.get() + delivered, 0, specialChunkSize - cut);
  if (delivered == 0) {
    reachEndOfData(where);
    return false;
  }
  return true;
}

void LineScan::fail(int errorNumber, std::string_view doing,
                    std::string_view cause, std::source_location where) {
  failures_.failRun(errorNumber, where, {path_, doing, cause});
}

void LineScan::append(const char* bytes, std::size_t count,
                      std::source_location where) {
  if (text_.size() + count > maximumTextLength) {
    // Most often the lines of a file that ends them in LF alone, which
    // look short in any editor: the failure says so in its own line, and
    // the note after the run says how to convert the file.
    const char* cause = "a line is longer than 32,766 characters";
    if ((lineEnds_ & lfAloneMet) != 0) {
      noteForeignLineEnds();
      if (files_ != nullptr && (lineEnds_ & crLfMet) == 0)
        cause = (lineEnds_ & crAloneMet) != 0
                    ? "a line is longer than 32,766 characters (its lines "
                      "end in LF alone and in CR alone, not CR LF)"
                    : "a line is longer than 32,766 characters (its lines "
                      "end in LF alone, not CR LF)";
    }
    fail(lineTooLongNumber, "cannot read", cause, where);
  }
  text_.append(bytes, count);
}

void LineScan::reachEndOfData(std::source_location where) {
  noteForeignLineEnds();
  closeFile(where);
}

void LineScan::noteForeignLineEnds() const {
  if (files_ == nullptr || (lineEnds_ & crLfMet) != 0) return;
  const bool lfAlone = (lineEnds_ & lfAloneMet) != 0;
  const bool crAlone = (lineEnds_ & crAloneMet) != 0;
  if (lfAlone || crAlone)
    files_->noteForeignLineEnds(path_, lfAlone && crAlone
                                           ? ForeignLineEnds::lfAndCrAlone
                                       : lfAlone ? ForeignLineEnds::lfAlone
                                                 : ForeignLineEnds::crAlone);
}

bool LineScan::nextLine(Line& line, std::source_location where) {
  return takeLine(line, where);
}

// The steps of the common line are inlined into the loops that take lines:
// a call for each would cost more than finding the line's end.
[[gnu::always_inline]] inline bool LineScan::takeLine(
    Line& line, std::source_location where) {
  if (open_ && index_ < valid_ && takePlainLine(line)) return true;
  return nextLineSlowly(line, where);
}

// Nearly every line is plain text ended by a CR, with the byte after the
// CR still in the buffer: such a line is handed out where it stands, and
// anything else (a line too long included) is left to the general line
// reader. Needs a valid byte.
[[gnu::always_inline]] inline bool LineScan::takePlainLine(Line& line) {
  const std::size_t start = index_;
  const std::size_t special = nextSpecial(start);
  // A Ctrl-Z or NUL at the start is special too, so this takes no line
  // that ends the data or holds a byte the reader leaves out.
  if (special + 1 >= valid_ || buffer_[special] != '\r' ||
      special - start > maximumTextLength)
    return false;
  const std::size_t length = special - start;
  const bool lineFeed = buffer_[special + 1] == '\n';
  line.place.position = bufferStart_ + static_cast<std::int64_t>(start) + 1;
  line.place.length = static_cast<std::int64_t>(length);
  line.place.textLength = static_cast<std::int32_t>(length);
  line.place.end = lineFeed ? LineEnd::crLf : LineEnd::cr;
  lineEnds_ |= lineFeed ? crLfMet : crAloneMet;
  line.text = std::string_view(buffer_.get() + start, length);
  index_ = special + (lineFeed ? 2 : 1);
  return true;
}

// Whether the line that begins at `start`, a valid byte, begins as `text`
// does and has a CR where `text` would end (or goes on past the valid
// bytes).
[[gnu::always_inline]] inline bool LineScan::mayBeAt(
    std::size_t start, std::string_view text) const {
  const std::size_t end = start + text.size();
  return buffer_[start] == text.front() &&
         (end >= valid_ || buffer_[end] == '\r');
}

// Goes on to the next line that may be `text`, or that is not plain: no
// further than a line of the longest text and its line end, so that a line
// passed over still obeys the limit.
[[gnu::always_inline]] inline void LineScan::passPlainLines(
    std::string_view text) {
  // Where lines of the text alternate with others, one line stands between
  // two that may be it: the chunk's own mask passes that one at less cost
  // than setting up the search.
  const std::size_t special = nextSpecial(index_);
  if (special + 2 < valid_ && buffer_[special] == '\r' &&
      buffer_[special + 1] == '\n' && special - index_ <= maximumTextLength) {
    index_ = special + 2;
    lineEnds_ |= crLfMet;
    if (mayBeAt(index_, text)) return;
  }
  const std::size_t next = skipPlainLines(
      buffer_.get(), std::min(valid_, index_ + maximumTextLength + 2), index_,
      text);
  // The lines passed over were plain: each ended in CR LF.
  if (next != index_) lineEnds_ |= crLfMet;
  index_ = next;
}

// The index of the first CR, LF, NUL or Ctrl-Z at or after `from` among
// the valid bytes, or valid_ when there is none.
[[gnu::always_inline]] inline std::size_t LineScan::nextSpecial(
    std::size_t from) {
  if (from >= valid_) return valid_;
  std::size_t chunk = from & ~(specialChunkSize - 1);
  if (chunk != chunkStart_) loadChunk(chunk);
  std::uint64_t ahead = chunkMask_ >> (from - chunk);
  while (ahead == 0) {
    chunk += specialChunkSize;
    if (chunk >= valid_) return valid_;
    loadChunk(chunk);
    from = chunk;
    ahead = chunkMask_;
  }
  return from + static_cast<std::size_t>(std::countr_zero(ahead));
}

[[gnu::always_inline]] inline void LineScan::loadChunk(std::size_t chunk) {
  chunkStart_ = chunk;
  chunkMask_ = specialByteMask(buffer_.get() + chunk);
  // Bytes past the valid ones are left over from an earlier block.
  const std::size_t validInChunk = valid_ - chunk;
  if (validInChunk < specialChunkSize)
    chunkMask_ &= (std::uint64_t{1} << validInChunk) - 1;
}

bool LineScan::nextLineSlowly(Line& line, std::source_location where) {
  if (!open_) return false;
  if (index_ == valid_ && !refill(where)) return false;
  if (buffer_[index_] == ctrlZ) {
    reachEndOfData(where);
    return false;
  }
  if (takePlainLine(line)) return true;
  return readLine(line, where);
}

bool LineScan::nextLineEqualTo(Line& line, std::string_view text,
                               std::source_location where) {
  for (;;) {
    // The search is not needed where the line at hand may be the text: it
    // would stop there. Otherwise it goes no further than a line of the
    // longest text and its line end, so that a line passed over still
    // obeys the limit.
    if (open_ && index_ < valid_ && !text.empty() && !mayBeAt(index_, text))
      passPlainLines(text);
    if (!takeLine(line, where)) return false;
    if (sameText(line.text, text)) return true;
  }
}

std::size_t LineScan::takeLinesEqualTo(std::string_view text, LinePlace* places,
                                       std::size_t room) {
  std::size_t taken = 0;
  Line line;
  while (taken < room && open_ && index_ < valid_ && !text.empty()) {
    if (!mayBeAt(index_, text)) {
      passPlainLines(text);
      if (index_ >= valid_) break;
    }
    if (!takePlainLine(line)) break;
    if (sameText(line.text, text)) places[taken++] = line.place;
  }
  return taken;
}

bool LineScan::readLine(Line& line, std::source_location where) {
  text_.clear();
  line.place.position = offsetOfNextByte() + 1;
  std::int64_t lineEndOffset = 0;
  bool afterLineFeed = false;
  for (;;) {
    if (index_ == valid_ && !(open_ && refill(where))) {
      line.place.end = LineEnd::endOfFile;
      lineEndOffset = offsetOfNextByte();
      break;
    }
    const char* buffer = buffer_.get();
    if (!afterLineFeed) {
      const std::size_t special = nextSpecial(index_);
      append(buffer + index_, special - index_, where);
      index_ = special;
      if (index_ == valid_) continue;
    }
    const char c = buffer[index_];
    if (c == '\r' && !afterLineFeed) {
      lineEndOffset = offsetOfNextByte();
      ++index_;
      line.place.end = LineEnd::cr;
      // Alone until a LF shows, which the read for it may find is not
      // there: the end of the data, which needs to know.
      lineEnds_ |= crAloneMet;
      if ((index_ < valid_ || (open_ && refill(where))) &&
          buffer_[index_] == '\n') {
        ++index_;
        line.place.end = LineEnd::crLf;
        lineEnds_ |= crLfMet;
      }
      break;
    }
    if (c == ctrlZ) {
      // The Ctrl-Z stays unread: nothing after it is data.
      line.place.end = LineEnd::endOfData;
      lineEndOffset = offsetOfNextByte();
      reachEndOfData(where);
      break;
    }
    ++index_;
    if (c == '\0') {
      afterLineFeed = false;
      // The rest of a run of NULs, a sparse file's hole say, goes in one
      // sweep: each of them would leave the state as it is.
      index_ = static_cast<std::size_t>(
          skipNuls(buffer + index_, buffer + valid_) - buffer);
    } else {
      afterLineFeed = c == '\n';
      if (afterLineFeed) lineEnds_ |= lfAloneMet;
      append(&c, 1, where);
    }
  }
  line.place.length = lineEndOffset - (line.place.position - 1);
  line.place.textLength = static_cast<std::int32_t>(text_.size());
  line.text = text_;
  return true;
}

void LineScan::close(std::source_location where) {
  if (open_) closeFile(where);
}

void LineScan::closeFile(std::source_location where) {
  open_ = false;
  if (!ownsFile_) return;
  const HostError error = fileSystem_.close(handle_);
  if (error != HostError::none)
    fail(failureNumber(error, operation_), "cannot close", hostErrorText(error),
         where);
}

}  // namespace pwb
