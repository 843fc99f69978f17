#include "common/files/gathered_lines.h"

#include <algorithm>
#include <new>

#include "common/files/failure_numbers.h"

namespace pwb {

namespace {

constexpr auto blockSize = static_cast<std::int64_t>(LineScan::blockSize);

}  // namespace

GatheredLines::GatheredLines(FileCalls& calls, std::string_view path) {
  try {
    bytes_.resize(LineScan::blockSize);
    // Touched only as far as a span reaches.
    span_ = std::make_unique_for_overwrite<char[]>(LineScan::blockSize +
                                                   longestEndBefore);
  } catch (const std::bad_alloc&) {
    calls.fail(noMemoryNumber,
               {Step::openingToWrite, FileOperation::writing, "cannot rewrite"},
               path, "out of memory");
  }
}

void GatheredLines::add(const LinePlace& line, std::string_view text) {
  const std::int64_t offset = line.position - 1;
  const std::string_view lineEnd = newLineEnd(line.end);
  const std::int64_t block = offset / blockSize;
  const std::int64_t end =
      offset + line.length + static_cast<std::int64_t>(lineEnd.size());
  if (waiting_ > 0 && (block != waitingBlock_ || end > (block + 1) * blockSize))
    send();
  waitingBlock_ = block;
  try {
    wait(offset, text, lineEnd, oldLineEnd(line.end), line.endBefore);
  } catch (const std::bad_alloc&) {
    file_->calls().fail(
        noMemoryNumber,
        {Step::writing, FileOperation::writing, "cannot rewrite"},
        file_->path(), "out of memory");
  }
}

void GatheredLines::addLineEnd(std::int64_t offset, std::string_view lineEnd) {
  waitingBlock_ = offset / blockSize;
  wait(offset, "", lineEnd, "", 0);
}

void GatheredLines::wait(std::int64_t offset, std::string_view text,
                         std::string_view lineEnd, std::string_view oldLineEnd,
                         std::uint8_t endBefore) {
  const WaitingLine line{
      offset, waitingBytes_, text.size() + lineEnd.size(),
      text.empty() ? 0 : found_->text().size() + oldLineEnd.size(), endBefore};
  if (waitingBytes_ + line.size > bytes_.size())
    bytes_.resize(waitingBytes_ + line.size);
  char* to = bytes_.data() + waitingBytes_;
  std::copy(lineEnd.begin(), lineEnd.end(),
            std::copy(text.begin(), text.end(), to));
  if (waiting_ == lines_.size())
    lines_.push_back(line);
  else
    lines_[waiting_] = line;
  ++waiting_;
  waitingBytes_ += line.size;
}

void GatheredLines::send() {
  const std::size_t lines = waiting_;
  if (lines == 0) return;
  // Taken out first: after a failure nothing is written a second time.
  waiting_ = 0;
  waitingBytes_ = 0;
  if (lines < linesForOneWrite) {
    for (std::size_t i = 0; i < lines; ++i) {
      if (file_->readsBack() && !lines_[i].checked)
        found_->checkInFile(*file_, lines_[i], span_.get());
      file_->write(lines_[i].offset, bytes_.data() + lines_[i].first,
                   lines_[i].size);
    }
  } else {
    sendInOneWrite(lines);
  }
}

void GatheredLines::sendAllButTheLast() {
  if (!file_->isOpen()) return;
  if (waiting_ >= 2) {
    const WaitingLine last = lines_[waiting_ - 1];
    --waiting_;
    waitingBytes_ = last.first;
    send();
    // Reached only when the others were written: the last line now waits
    // alone, its bytes at the start.
    std::copy(bytes_.data() + last.first,
              bytes_.data() + last.first + last.size, bytes_.data());
    lines_[0] = last;
    lines_[0].first = 0;
    waiting_ = 1;
    waitingBytes_ = last.size;
  }
  readBackTheLast();
}

void GatheredLines::readBackTheLast() {
  if (!file_->readsBack() || waiting_ != 1) return;
  // Taken out while it is read: a line found changed must not go out as
  // the writer closes.
  waiting_ = 0;
  found_->checkInFile(*file_, lines_[0], span_.get());
  lines_[0].checked = true;
  waiting_ = 1;
}

void GatheredLines::sendOneByOne(std::size_t from, std::size_t lines) {
  for (std::size_t i = from; i < lines; ++i)
    file_->write(lines_[i].offset, bytes_.data() + lines_[i].first,
                 lines_[i].size);
}

void GatheredLines::sendInOneWrite(std::size_t lines) {
  // The bytes between the lines go back as the file holds them: read from
  // it now, through the file that was checked to be the one scanned, and
  // with them the lines themselves, which must still read as found, and
  // the line end before the first, so that every line is seen to begin
  // where the scan found it. Only a last line's CR LF may lie past the
  // file's end. The lines lie within one block.
  const std::int64_t begin = lines_[0].offset;
  const WaitingLine& last = lines_[lines - 1];
  const std::int64_t end = last.offset + static_cast<std::int64_t>(last.size);
  const std::int64_t held = std::min(end, file_->status().size) - begin;
  const std::int64_t readFrom = begin - lines_[0].endBefore;
  file_->readExactly(readFrom, span_.get(),
                     static_cast<std::size_t>(held + begin - readFrom));
  char* span = span_.get() + (begin - readFrom);
  for (std::size_t i = 0; i < lines; ++i) {
    const char* at = span + (lines_[i].offset - begin);
    if (lines_[i].oldSize > 0 &&
        (!FoundText::beginsLine(lines_[i], at - lines_[i].endBefore) ||
         !found_->readsAsFound(lines_[i], at)))
      file_->failChanged(readingBackCall);
  }
  // Writing back the bytes of a hole would have to store them, and may
  // find no room where the lines alone would: such a span goes line by
  // line.
  if (!file_->isStored(begin, begin + held)) {
    sendOneByOne(0, lines);
    return;
  }
  for (std::size_t i = 0; i < lines; ++i)
    std::copy_n(bytes_.data() + lines_[i].first, lines_[i].size,
                span + (lines_[i].offset - begin));
  const auto count = static_cast<std::size_t>(end - begin);
  HostError noRoom = HostError::none;
  const std::size_t written = file_->writeSome(begin, span, count, noRoom);
  if (noRoom == HostError::none && written == count) return;
  // No room for the whole span: the lines it did not cover whole go one at
  // a time, each of which may still fit.
  std::size_t next = 0;
  while (next < lines &&
         lines_[next].offset + static_cast<std::int64_t>(lines_[next].size) <=
             begin + static_cast<std::int64_t>(written))
    ++next;
  sendOneByOne(next, lines);
}

void GatheredLines::sendQuietly() {
  const std::size_t lines = waiting_;
  waiting_ = 0;
  waitingBytes_ = 0;
  if (!file_ || !file_->isOpen()) return;
  for (std::size_t i = 0; i < lines; ++i)
    if (!file_->writeQuietly(lines_[i].offset, bytes_.data() + lines_[i].first,
                             lines_[i].size))
      break;
}

}  // namespace pwb
