#include "common/files/line_writer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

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

constexpr auto blockSize = static_cast<std::int64_t>(LineScan::blockSize);

}  // namespace

LineWriter::LineWriter(ProjectFiles& files, std::string_view path,
                       const FileStatus& scanned, std::source_location where)
    : fileSystem_(files.fileSystem()), failures_(files.failures()) {
  const std::string hostPath = files.hostPath(path, where);
  try {
    waitingBytes_.reserve(LineScan::blockSize);
    spareBytes_.reserve(LineScan::blockSize);
    span_.reserve(LineScan::blockSize);
  } catch (const std::bad_alloc&) {
    failures_.failRun(noMemoryNumber, where);
  }
  files.prepareForWriting();
  const HostError opened =
      fileSystem_.openForWriting(hostPath, handle_, status_);
  if (opened != HostError::none) fail(opened, where);
  open_ = true;
  if (status_ != scanned) {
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
  if (line.length != line.textLength) {
    writeWaiting(where);
    overlayText(line, text, where);
    return;
  }
  const std::int64_t offset = line.position - 1;
  const std::string_view lineEnd = lineEndBytes(line.end);
  const std::int64_t block = offset / blockSize;
  // Lines that lie within one block wait for each other; a line that runs
  // past its block's end goes alone, so that what one write covers stays
  // within a block.
  const std::int64_t end =
      offset + line.length + static_cast<std::int64_t>(lineEnd.size());
  if (!waiting_.empty() &&
      (block != waitingBlock_ || end > (block + 1) * blockSize))
    writeWaiting(where);
  waitingBlock_ = block;
  wait(offset, text, lineEnd);
}

void LineWriter::wait(std::int64_t offset, std::string_view text,
                      std::string_view lineEnd) {
  waiting_.push_back(
      {offset, waitingBytes_.size(), text.size() + lineEnd.size()});
  waitingBytes_.append(text);
  waitingBytes_.append(lineEnd);
}

LineScan LineWriter::linesFrom(std::int64_t offset,
                               std::source_location where) {
  // What the writer holds goes out before the scan reads on: a failing
  // read then finds every line found before it rewritten.
  return LineScan(
      fileSystem_, failures_, handle_, status_, offset, FileOperation::writing,
      [this, where] { writeWaiting(where); }, where);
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
      new (std::nothrow) char[LineScan::blockSize + lineEnd.size()]);
  if (!block) failures_.failRun(noMemoryNumber, where);
  std::size_t nextCharacter = 0;
  std::int64_t offset = line.position - 1;
  const std::int64_t end = offset + line.length;
  bool lineEndWritten = false;
  while (offset < end && nextCharacter < text.size()) {
    const std::size_t want =
        static_cast<std::size_t>(std::min(end - offset, blockSize));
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
    waitingBlock_ = end / blockSize;
    wait(end, "", lineEnd);
  }
}

void LineWriter::writeWaiting(std::source_location where) {
  if (waiting_.empty()) return;
  // Taken out first: after a failure nothing is written a second time.
  std::vector<WaitingLine> lines;
  std::string bytes;
  lines.swap(spareLines_);
  bytes.swap(spareBytes_);
  lines.swap(waiting_);
  bytes.swap(waitingBytes_);
  if (lines.size() < linesForOneWrite) {
    for (const WaitingLine& line : lines)
      writeBytes(line.offset, bytes.data() + line.first, line.size, where);
  } else {
    writeSpan(lines, bytes, where);
  }
  // Their room serves the next block.
  lines.clear();
  bytes.clear();
  spareLines_.swap(lines);
  spareBytes_.swap(bytes);
}

void LineWriter::writeSpan(const std::vector<WaitingLine>& lines,
                           const std::string& bytes,
                           std::source_location where) {
  // The bytes between the lines go back as the file holds them: read from
  // it now, through the file that was checked to be the one scanned. Only
  // a last line's CR LF may lie past the file's end.
  const std::int64_t begin = lines.front().offset;
  const std::int64_t end =
      lines.back().offset + static_cast<std::int64_t>(lines.back().size);
  const auto held =
      static_cast<std::size_t>(std::min(end, status_.size) - begin);
  span_.resize(static_cast<std::size_t>(end - begin));
  std::size_t got = 0;
  while (got < held) {
    std::size_t delivered = 0;
    const HostError error =
        fileSystem_.readAt(handle_, begin + static_cast<std::int64_t>(got),
                           span_.data() + got, held - got, delivered);
    if (error != HostError::none) fail(error, where);
    if (delivered == 0) failures_.failRun(changedFileNumber, where);
    got += delivered;
  }
  for (const WaitingLine& line : lines)
    std::copy_n(bytes.data() + line.first, line.size,
                span_.data() + (line.offset - begin));
  writeBytes(begin, span_.data(), span_.size(), where);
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
  // The lines given go out one by one, as they stand: nothing is read once the
  // run is ending, and none follows one that failed, which would leave a later
  // line new and an earlier one not.
  for (const WaitingLine& line : waiting_) {
    std::size_t written = 0;
    const HostError error = fileSystem_.writeAt(
        handle_, line.offset, waitingBytes_.data() + line.first, line.size,
        written);
    if (error != HostError::none || written < line.size) break;
  }
  waiting_.clear();
  waitingBytes_.clear();
  (void)fileSystem_.close(handle_);
}

}  // namespace pwb
