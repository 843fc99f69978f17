#include "common/files/line_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "common/files/failure_numbers.h"
#include "common/files/plain_lines.h"
#include "common/files/project_files.h"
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
    // The end of the data: the file is not needed any more.
    closeFile(where);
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
  if (text_.size() + count > maximumTextLength)
    fail(lineTooLongNumber, "cannot read",
         "a line is longer than 32,766 characters", where);
  text_.append(bytes, count);
}

bool LineScan::nextLineSlowly(Line& line, std::source_location where) {
  if (!open_) return false;
  if (index_ == valid_ && !refill(where)) return false;
  if (buffer_[index_] == ctrlZ) {
    closeFile(where);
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
      index_ = skipPlainLines(buffer_.get(),
                              std::min(valid_, index_ + maximumTextLength + 2),
                              index_, text);
    if (!nextLine(line, where)) return false;
    if (line.text == text) return true;
  }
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
      if ((index_ < valid_ || (open_ && refill(where))) &&
          buffer_[index_] == '\n') {
        ++index_;
        line.place.end = LineEnd::crLf;
      }
      break;
    }
    if (c == ctrlZ) {
      // The Ctrl-Z stays unread: nothing after it is data.
      line.place.end = LineEnd::endOfData;
      lineEndOffset = offsetOfNextByte();
      closeFile(where);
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
      append(&c, 1, where);
      afterLineFeed = c == '\n';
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
    fail(failureNumber(error, operation_), "cannot close",
         hostErrorText(error), where);
}

}  // namespace pwb
