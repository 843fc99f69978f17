#include "common/files/line_writer.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/files/failure_numbers.h"
#include "common/files/project_files.h"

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
    : fileSystem_(files.fileSystem()), failures_(files.failures()) {
  const std::string hostPath = files.hostPath(path, where);
  try {
    waiting_.reserve(LineScan::bufferSize);
  } catch (const std::bad_alloc&) {
    failures_.failRun(noMemoryNumber, where);
  }
  files.prepareForWriting();
  FileStatus now;
  const HostError opened = fileSystem_.openForWriting(hostPath, handle_, now);
  if (opened != HostError::none) fail(opened, where);
  open_ = true;
  if (now != scanned) {
    // Changed, replaced or grown since the scan: its positions are stale,
    // and writing them would corrupt it.
    closeQuietly();
    failures_.failRun(changedFileNumber, where);
  }
}

LineWriter::~LineWriter() { closeQuietly(); }

void LineWriter::fail(HostError error, std::source_location where) {
  failures_.failRun(failureNumber(error, FileOperation::writing), where);
}

void LineWriter::writeLineAt(const LinePlace& line, std::string_view text,
                             std::source_location where) {
  if (line.position < 1 ||
      static_cast<std::int64_t>(text.size()) != line.textLength)
    failures_.failRun(badPositionNumber, where);
  writeWaiting(where);
  if (line.length != line.textLength) {
    overlayText(line, text, where);
    return;
  }
  waitingOffset_ = line.position - 1;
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
  if (!block) failures_.failRun(noMemoryNumber, where);
  std::size_t nextCharacter = 0;
  std::int64_t offset = line.position - 1;
  const std::int64_t end = offset + line.length;
  bool lineEndWritten = false;
  while (offset < end && nextCharacter < text.size()) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(end - offset, LineScan::bufferSize));
    std::size_t delivered = 0;
    const HostError error =
        fileSystem_.readAt(handle_, offset, block.get(), want, delivered);
    if (error != HostError::none) fail(error, where);
    if (delivered != want) failures_.failRun(changedFileNumber, where);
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
    if (changed || lineEndWritten)
      writeBytes(offset, block.get(), count, where);
    offset += static_cast<std::int64_t>(delivered);
  }
  if (appendsLineEnd && !lineEndWritten) {
    waitingOffset_ = end;
    waiting_.assign(lineEnd);
  }
}

void LineWriter::writeWaiting(std::source_location where) {
  if (waiting_.empty()) return;
  // Taken out first: after a failure nothing is written a second time.
  const std::string bytes = std::move(waiting_);
  waiting_.clear();
  writeBytes(waitingOffset_, bytes.data(), bytes.size(), where);
}

void LineWriter::writeBytes(std::int64_t offset, const char* bytes,
                            std::size_t count, std::source_location where) {
  std::size_t written = 0;
  const HostError error =
      fileSystem_.writeAt(handle_, offset, bytes, count, written);
  if (written < count || error == HostError::noSpace) {
    // The disk is full: the file is closed at once, what did not fit is
    // lost.
    closeQuietly();
    if (error != HostError::none && error != HostError::noSpace)
      fail(error, where);
    failures_.failRun(diskFullNumber, where);
  }
  if (error != HostError::none) fail(error, where);
}

void LineWriter::close(std::source_location where) {
  if (!open_) return;
  writeWaiting(where);
  open_ = false;
  const HostError error = fileSystem_.close(handle_);
  if (error != HostError::none) fail(error, where);
}

void LineWriter::closeQuietly() {
  if (!open_) return;
  open_ = false;
  if (!waiting_.empty()) {
    std::size_t written = 0;
    (void)fileSystem_.writeAt(handle_, waitingOffset_, waiting_.data(),
                              waiting_.size(), written);
    waiting_.clear();
  }
  (void)fileSystem_.close(handle_);
}

}  // namespace pwb
