#include "common/line_writer.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/failure_numbers.h"
#include "common/project_files.h"

namespace pwb {

namespace {

std::string_view lineEndBytes(LineEnd end) {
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

}  // namespace

LineWriter::LineWriter(ProjectFiles& files, std::string_view path,
                       const FileStatus& scanned, std::source_location where)
    : files_(files) {
  const std::string hostPath = files_.hostPath(path, where);
  try {
    waiting_.reserve(LineScan::bufferSize);
  } catch (const std::bad_alloc&) {
    files_.failRun(7, where);
  }
  files_.prepareForWriting();
  Host& host = files_.host();
  const HostError opened = host.openForWriting(hostPath, handle_);
  if (opened != HostError::none) fail(opened, where);
  open_ = true;
  files_.openFiles().add(this);
  FileStatus now;
  const HostError stated = host.status(handle_, now);
  if (stated != HostError::none) fail(stated, where);
  if (now != scanned) {
    // Changed, replaced or grown since the scan: its positions are stale,
    // and writing them would corrupt it.
    closeAtRunEnd();
    files_.failRun(changedFileNumber, where);
  }
}

LineWriter::~LineWriter() {
  if (open_) closeAtRunEnd();
}

void LineWriter::fail(HostError error, std::source_location where) {
  files_.failRun(failureNumber(error, FileOperation::writing), where);
}

void LineWriter::writeLineAt(const LinePlace& line, std::string_view text,
                             std::source_location where) {
  if (line.position < 1 ||
      static_cast<std::int64_t>(text.size()) != line.textLength)
    files_.failRun(badPositionNumber, where);
  writeWaiting(where);
  if (line.length != line.textLength) {
    overlayText(line, text, where);
    return;
  }
  seekTo(line.position - 1, where);
  waiting_.assign(text);
  waiting_.append(lineEndBytes(line.end));
  if (waiting_.size() >= LineScan::bufferSize) writeWaiting(where);
}

void LineWriter::overlayText(const LinePlace& line, std::string_view text,
                             std::source_location where) {
  // NUL bytes inside the line are no part of its text and stay where they
  // are: the text goes over the other bytes, one block at a time. The CR LF
  // that a last line without a line end gets goes out with the line's last
  // block, so that a line of one block is rewritten by one write: a fault
  // between two writes would leave its text new and its line end missing.
  const std::string_view lineEnd = lineEndBytes(line.end);
  const bool appendsLineEnd = line.end == LineEnd::endOfFile;
  std::unique_ptr<char[]> block(
      new (std::nothrow) char[LineScan::bufferSize + lineEnd.size()]);
  if (!block) files_.failRun(7, where);
  Host& host = files_.host();
  std::size_t nextCharacter = 0;
  std::int64_t offset = line.position - 1;
  const std::int64_t end = offset + line.length;
  bool lineEndWritten = false;
  while (offset < end && nextCharacter < text.size()) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(end - offset, LineScan::bufferSize));
    seekTo(offset, where);
    std::size_t delivered = 0;
    const HostError error = host.read(handle_, block.get(), want, delivered);
    if (error != HostError::none) fail(error, where);
    if (delivered != want) files_.failRun(changedFileNumber, where);
    bool changed = false;
    for (std::size_t i = 0; i < delivered && nextCharacter < text.size(); ++i) {
      if (block[i] == '\0') continue;
      block[i] = text[nextCharacter++];
      changed = true;
    }
    std::size_t count = delivered;
    if (appendsLineEnd &&
        offset + static_cast<std::int64_t>(delivered) == end) {
      std::copy(lineEnd.begin(), lineEnd.end(), block.get() + delivered);
      count += lineEnd.size();
      lineEndWritten = true;
    }
    if (changed || lineEndWritten) {
      seekTo(offset, where);
      writeBytes(block.get(), count, where);
    }
    offset += static_cast<std::int64_t>(delivered);
  }
  if (appendsLineEnd && !lineEndWritten) {
    seekTo(end, where);
    waiting_.assign(lineEnd);
  }
}

void LineWriter::seekTo(std::int64_t offset, std::source_location where) {
  const HostError error = files_.host().seek(handle_, offset);
  if (error != HostError::none) fail(error, where);
}

void LineWriter::writeWaiting(std::source_location where) {
  if (waiting_.empty()) return;
  // Taken out first: after a failure nothing is written a second time.
  const std::string bytes = std::move(waiting_);
  waiting_.clear();
  writeBytes(bytes.data(), bytes.size(), where);
}

void LineWriter::writeBytes(const char* bytes, std::size_t count,
                            std::source_location where) {
  std::size_t written = 0;
  const HostError error = files_.host().write(handle_, bytes, count, written);
  if (written < count || error == HostError::noSpace) {
    // The disk is full: the file is closed at once, what did not fit is
    // lost.
    closeAtRunEnd();
    if (error != HostError::none && error != HostError::noSpace)
      fail(error, where);
    files_.failRun(diskFullNumber, where);
  }
  if (error != HostError::none) fail(error, where);
}

void LineWriter::close(std::source_location where) {
  if (!open_) return;
  writeWaiting(where);
  open_ = false;
  files_.openFiles().remove(this);
  const HostError error = files_.host().close(handle_);
  if (error != HostError::none) fail(error, where);
}

void LineWriter::closeAtRunEnd() {
  if (!open_) return;
  open_ = false;
  files_.openFiles().remove(this);
  if (!waiting_.empty()) {
    std::size_t written = 0;
    (void)files_.host().write(handle_, waiting_.data(), waiting_.size(),
                              written);
    waiting_.clear();
  }
  (void)files_.host().close(handle_);
}

}  // namespace pwb
