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
    bytes_.resize(LineScan::blockSize);
    span_ = std::make_unique<char[]>(LineScan::blockSize);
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
  if (waitingLines_ > 0 &&
      (block != waitingBlock_ || end > (block + 1) * blockSize))
    writeWaiting(where);
  waitingBlock_ = block;
  try {
    wait(offset, text, lineEnd);
  } catch (const std::bad_alloc&) {
    failures_.failRun(noMemoryNumber, where);
  }
}

void LineWriter::wait(std::int64_t offset, std::string_view text,
                      std::string_view lineEnd) {
  const WaitingLine line{offset, waitingBytes_, text.size() + lineEnd.size()};
  if (waitingBytes_ + line.size > bytes_.size())
    bytes_.resize(waitingBytes_ + line.size);
  char* to = bytes_.data() + waitingBytes_;
  std::copy(lineEnd.begin(), lineEnd.end(),
            std::copy(text.begin(), text.end(), to));
  if (waitingLines_ == lines_.size())
    lines_.push_back(line);
  else
    lines_[waitingLines_] = line;
  ++waitingLines_;
  waitingBytes_ += line.size;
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
  const std::size_t lines = waitingLines_;
  if (lines == 0) return;
  // Taken out first: after a failure nothing is written a second time.
  waitingLines_ = 0;
  waitingBytes_ = 0;
  if (lines < linesForOneWrite) {
    for (std::size_t i = 0; i < lines; ++i)
      writeBytes(lines_[i].offset, bytes_.data() + lines_[i].first,
                 lines_[i].size, where);
  } else {
    writeSpan(lines, where);
  }
}

void LineWriter::writeSpan(std::size_t lines, std::source_location where) {
  // The bytes between the lines go back as the file holds them: read from
  // it now, through the file that was checked to be the one scanned. Only
  // a last line's CR LF may lie past the file's end. The lines lie within
  // one block.
  const std::int64_t begin = lines_[0].offset;
  const WaitingLine& last = lines_[lines - 1];
  const std::int64_t end = last.offset + static_cast<std::int64_t>(last.size);
  const auto held =
      static_cast<std::size_t>(std::min(end, status_.size) - begin);
  char* span = span_.get();
  std::size_t got = 0;
  while (got < held) {
    std::size_t delivered = 0;
    const HostError error =
        fileSystem_.readAt(handle_, begin + static_cast<std::int64_t>(got),
                           span + got, held - got, delivered);
    if (error != HostError::none) fail(error, where);
    if (delivered == 0) failures_.failRun(changedFileNumber, where);
    got += delivered;
  }
  for (std::size_t i = 0; i < lines; ++i)
    std::copy_n(bytes_.data() + lines_[i].first, lines_[i].size,
                span + (lines_[i].offset - begin));
  writeBytes(begin, span, static_cast<std::size_t>(end - begin), where);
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

void LineWriter::writeLinesBeforeLast(std::source_location where) {
  if (!open_ || waitingLines_ < 2) return;
  const WaitingLine last = lines_[waitingLines_ - 1];
  --waitingLines_;
  waitingBytes_ = last.first;
  writeWaiting(where);
  // Reached only when the others were written: the last line now waits
  // alone, its bytes at the start.
  std::copy(bytes_.data() + last.first, bytes_.data() + last.first + last.size,
            bytes_.data());
  lines_[0] = WaitingLine{last.offset, 0, last.size};
  waitingLines_ = 1;
  waitingBytes_ = last.size;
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
  const std::size_t lines = waitingLines_;
  waitingLines_ = 0;
  waitingBytes_ = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const WaitingLine& line = lines_[i];
    std::size_t written = 0;
    const HostError error = fileSystem_.writeAt(
        handle_, line.offset, bytes_.data() + line.first, line.size, written);
    if (error != HostError::none || written < line.size) break;
  }
  (void)fileSystem_.close(handle_);
}

}  // namespace pwb
