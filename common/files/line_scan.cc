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

std::uint8_t lineEndBytes(LineEnd end) {
  switch (end) {
    case LineEnd::crLf:
      return 2;
    case LineEnd::cr:
      return 1;
    case LineEnd::endOfFile:
    case LineEnd::endOfData:
      return 0;
  }
  return 0;
}

std::int64_t offsetAfter(const LinePlace& line) {
  return line.position - 1 + line.length + lineEndBytes(line.end);
}

LineScan::LineScan(ProjectFiles& files, std::string_view path)
    : calls_(files.calls()), files_(&files), path_(path) {
  const std::string hostPath = files.hostPathOfFile(path, openingToScanCall);
  allocate();
  handle_ = calls_.openForReading(hostPath, status_, openingToScanCall, path_);
  open_ = true;
}

LineScan::LineScan(const OpenFile& file, std::int64_t offset,
                   std::uint8_t endBefore)
    : calls_(file.calls),
      reading_(&file.reading),
      handle_(file.handle),
      open_(true),
      ownsFile_(false),
      path_(file.path),
      endBefore_(endBefore),
      bufferStart_(offset),
      status_(file.status) {
  allocate();
}

void LineScan::allocate() {
  // The scan's memory is had as its file is opened; a second reading's as
  // it begins to read.
  const FileCall call{ownsFile_ ? Step::openingToScan : reading_->step,
                      reading_->operation, "cannot read"};
  buffer_.reset(static_cast<char*>(
      ::operator new[](readSize, bufferAlignment, std::nothrow)));
  if (!buffer_) calls_.fail(noMemoryNumber, call, path_, "out of memory");
  try {
    text_.reserve(maximumTextLength + 1);
  } catch (const std::bad_alloc&) {
    calls_.fail(noMemoryForTextNumber, call, path_,
                "out of memory for a line's text");
  }
}

LineScan::~LineScan() {
  // Only when the run ends while the scan is under way: a failure to close
  // then changes nothing.
  if (open_ && ownsFile_) (void)calls_.fileSystem().close(handle_);
}

bool LineScan::refill() {
  bufferStart_ += static_cast<std::int64_t>(valid_);
  valid_ = 0;
  index_ = 0;
  chunkStart_ = noChunk;
  std::size_t delivered = 0;
  if (!endFound_) {
    delivered = calls_.read(handle_, bufferStart_, buffer_.get(), readSize,
                            *reading_, path_);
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
    reachEndOfData();
    return false;
  }
  return true;
}

void LineScan::fail(int errorNumber, std::string_view cause) {
  calls_.fail(errorNumber, *reading_, path_, cause);
}

void LineScan::append(const char* bytes, std::size_t count) {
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
    fail(lineTooLongNumber, cause);
  }
  text_.append(bytes, count);
}

void LineScan::reachEndOfData() {
  noteForeignLineEnds();
  closeFile();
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

bool LineScan::nextLine(Line& line) { return takeLine(line); }

// The steps of the common line are inlined into the loops that take lines:
// a call for each would cost more than finding the line's end.
[[gnu::always_inline]] inline bool LineScan::takeLine(Line& line) {
  if (open_ && index_ < valid_ && takePlainLine(line)) return true;
  return nextLineSlowly(line);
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
  line.place.endBefore = endBefore_;
  endBefore_ = lineFeed ? 2 : 1;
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
    endBefore_ = 2;
    lineEnds_ |= crLfMet;
    if (mayBeAt(index_, text)) return;
  }
  const std::size_t next = skipPlainLines(
      buffer_.get(), std::min(valid_, index_ + maximumTextLength + 2), index_,
      text);
  // The lines passed over were plain: each ended in CR LF.
  if (next != index_) {
    lineEnds_ |= crLfMet;
    endBefore_ = 2;
  }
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

bool LineScan::nextLineSlowly(Line& line) {
  if (!open_) return false;
  if (index_ == valid_ && !refill()) return false;
  if (buffer_[index_] == ctrlZ) {
    reachEndOfData();
    return false;
  }
  if (takePlainLine(line)) return true;
  return readLine(line);
}

bool LineScan::nextLineEqualTo(Line& line, std::string_view text) {
  for (;;) {
    // The search is not needed where the line at hand may be the text: it
    // would stop there. Otherwise it goes no further than a line of the
    // longest text and its line end, so that a line passed over still
    // obeys the limit.
    if (open_ && index_ < valid_ && !text.empty() && !mayBeAt(index_, text))
      passPlainLines(text);
    if (!takeLine(line)) return false;
    if (sameText(line.text, text)) return true;
  }
}

std::size_t LineScan::takeLinesEqualTo(std::string_view text, LinePlace* places,
                                       std::size_t room) {
  // Lines of the text that follow one another are taken without a search
  // where the text holds no byte that would end or cut its line.
  const bool mayRun = std::none_of(text.begin(), text.end(), [](char c) {
    return c == '\r' || c == '\n' || c == '\0' || c == ctrlZ;
  });
  std::size_t taken = 0;
  Line line;
  while (taken < room && open_ && index_ < valid_ && !text.empty()) {
    if (!mayBeAt(index_, text)) {
      passPlainLines(text);
      if (index_ >= valid_) break;
    }
    if (!takePlainLine(line)) break;
    if (!sameText(line.text, text)) continue;
    places[taken++] = line.place;
    if (mayRun && line.place.end == LineEnd::crLf && index_ < valid_ &&
        buffer_[index_] == text.front())
      taken += takeLinesRightAfter(text, places + taken, room - taken);
  }
  return taken;
}

std::size_t LineScan::takeNextLinesEqualTo(std::string_view text,
                                           LinePlace* places,
                                           std::size_t room) {
  if (room == 0) return 0;
  if (const std::size_t taken = takeLinesEqualTo(text, places, room))
    return taken;
  Line line;
  if (!nextLineEqualTo(line, text)) return 0;
  places[0] = line.place;
  return 1;
}

// Lines of the text and CR LF that follow one another, as in a makefile
// of markers alone: each is the text's bytes and a CR LF, which holds no
// special byte but its line end, so it is taken without searching it.
std::size_t LineScan::takeLinesRightAfter(std::string_view text,
                                          LinePlace* places, std::size_t room) {
  const std::size_t size = text.size();
  std::size_t taken = 0;
  const char* buffer = buffer_.get();
  while (taken < room && index_ + size + 2 <= valid_ &&
         sameText(std::string_view(buffer + index_, size), text) &&
         buffer[index_ + size] == '\r' && buffer[index_ + size + 1] == '\n') {
    LinePlace& place = places[taken++];
    place.position = bufferStart_ + static_cast<std::int64_t>(index_) + 1;
    place.length = static_cast<std::int64_t>(size);
    place.textLength = static_cast<std::int32_t>(size);
    place.end = LineEnd::crLf;
    place.endBefore = 2;
    index_ += size + 2;
  }
  return taken;
}

bool LineScan::readLine(Line& line) {
  text_.clear();
  line.place.position = offsetOfNextByte() + 1;
  line.place.endBefore = endBefore_;
  std::int64_t lineEndOffset = 0;
  bool afterLineFeed = false;
  for (;;) {
    if (index_ == valid_ && !(open_ && refill())) {
      line.place.end = LineEnd::endOfFile;
      lineEndOffset = offsetOfNextByte();
      break;
    }
    const char* buffer = buffer_.get();
    if (!afterLineFeed) {
      const std::size_t special = nextSpecial(index_);
      append(buffer + index_, special - index_);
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
      if ((index_ < valid_ || (open_ && refill())) && buffer_[index_] == '\n') {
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
      reachEndOfData();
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
      append(&c, 1);
    }
  }
  line.place.length = lineEndOffset - (line.place.position - 1);
  line.place.textLength = static_cast<std::int32_t>(text_.size());
  endBefore_ = lineEndBytes(line.place.end);
  line.text = text_;
  return true;
}

void LineScan::close() {
  if (open_) closeFile();
}

void LineScan::closeFile() {
  open_ = false;
  if (ownsFile_) calls_.close(handle_, closingScanCall, path_);
}

}  // namespace pwb
