#include "common/files/gathered_lines.h"

#include <algorithm>
#include <new>
#include <span>

#include "common/files/failure_numbers.h"

namespace pwb {

namespace {

constexpr auto blockSize = static_cast<std::int64_t>(LineScan::blockSize);

// The lines gathered for one write, as they wait: their places and their
// new bytes.
struct StagedLines {
  const std::vector<WaitingLine>& lines;
  const std::string& bytes;
  std::size_t count;
  const WaitingLine& line(std::size_t i) const { return lines[i]; }
  const char* newBytes(std::size_t i) const {
    return bytes.data() + lines[i].first;
  }
};

// A run of plain lines of one block, as the scan found them: each the
// text and its own line end, which the new text keeps, so that nothing of
// them needs to wait.
struct PlainLines {
  std::span<const LinePlace> places;
  std::string_view text;
  std::string textAndCrLf;
  std::string textAndCr;
  std::vector<WaitingLine>& lines;  // room for the places as waiting lines
  std::size_t count;

  PlainLines(std::span<const LinePlace> run, std::string_view newText,
             std::vector<WaitingLine>& room)
      : places(run),
        text(newText),
        textAndCrLf(std::string(newText) + "\r\n"),
        textAndCr(std::string(newText) + "\r"),
        lines(room),
        count(run.size()) {
    if (lines.size() < count) lines.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t lineEnd = lineEndBytes(places[i].end);
      lines[i] = WaitingLine{places[i].position - 1, 0, text.size() + lineEnd,
                             text.size() + lineEnd, places[i].endBefore};
    }
  }
  const WaitingLine& line(std::size_t i) const { return lines[i]; }
  const char* newBytes(std::size_t i) const {
    return places[i].end == LineEnd::crLf ? textAndCrLf.data()
                                          : textAndCr.data();
  }
};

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
    sendInOneWrite(StagedLines{lines_, bytes_, lines});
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

template <class Lines>
void GatheredLines::sendOneByOne(const Lines& lines, std::size_t from) {
  for (std::size_t i = from; i < lines.count; ++i)
    file_->write(lines.line(i).offset, lines.newBytes(i), lines.line(i).size);
}

template <class Lines>
void GatheredLines::sendInOneWrite(const Lines& lines) {
  // The bytes between the lines go back as the file holds them: read from
  // it now, through the file that was checked to be the one scanned, and
  // with them the lines themselves, which must still read as found, and
  // the line end before the first, so that every line is seen to begin
  // where the scan found it. Only a last line's CR LF may lie past the
  // file's end. The lines lie within one block.
  const WaitingLine& first = lines.line(0);
  const WaitingLine& last = lines.line(lines.count - 1);
  const std::int64_t begin = first.offset;
  const std::int64_t end = last.offset + static_cast<std::int64_t>(last.size);
  const std::int64_t held = std::min(end, file_->status().size) - begin;
  const std::int64_t readFrom = begin - first.endBefore;
  file_->readExactly(readFrom, span_.get(),
                     static_cast<std::size_t>(held + begin - readFrom));
  char* span = span_.get() + (begin - readFrom);
  for (std::size_t i = 0; i < lines.count; ++i) {
    const WaitingLine& line = lines.line(i);
    const char* at = span + (line.offset - begin);
    if (line.oldSize > 0 &&
        (!FoundText::beginsLine(line, at - line.endBefore) ||
         !found_->readsAsFound(line, at)))
      file_->failChanged(readingBackCall);
  }
  // Writing back the bytes of a hole would have to store them, and may
  // find no room where the lines alone would: such a span goes line by
  // line.
  if (!file_->isStored(begin, begin + held)) {
    sendOneByOne(lines, 0);
    return;
  }
  for (std::size_t i = 0; i < lines.count; ++i)
    std::copy_n(lines.newBytes(i), lines.line(i).size,
                span + (lines.line(i).offset - begin));
  const auto count = static_cast<std::size_t>(end - begin);
  HostError noRoom = HostError::none;
  const std::size_t written = file_->writeSome(begin, span, count, noRoom);
  if (noRoom == HostError::none && written == count) return;
  // No room for the whole span: the lines it did not cover whole go one at
  // a time, each of which may still fit.
  std::size_t next = 0;
  while (next < lines.count &&
         lines.line(next).offset +
                 static_cast<std::int64_t>(lines.line(next).size) <=
             begin + static_cast<std::int64_t>(written))
    ++next;
  sendOneByOne(lines, next);
}

void GatheredLines::addPlainLines(std::span<const LinePlace> lines,
                                  std::string_view text, bool mayEndTheFile) {
  // The lines of a block go to their write at once where all of them are
  // here, three or more: a block the batch ends in may go on in the next,
  // and its lines wait, as do those that join lines of their block already
  // waiting, and a last line that may be the file's, to be written at the
  // close.
  const std::size_t runnable =
      mayEndTheFile && !lines.empty() ? lines.size() - 1 : lines.size();
  std::size_t i = 0;
  while (i < runnable) {
    const std::int64_t block = (lines[i].position - 1) / blockSize;
    const std::int64_t blockEnd = (block + 1) * blockSize;
    std::size_t j = i;
    while (j < runnable && (lines[j].position - 1) / blockSize == block &&
           offsetAfter(lines[j]) <= blockEnd)
      ++j;
    const bool whole = j < runnable;
    const bool joins = waiting_ > 0 && waitingBlock_ == block;
    if (!whole || joins || j - i < linesForOneWrite) {
      for (j = std::max(j, i + 1); i < j; ++i) add(lines[i], text);
      continue;
    }
    send();
    sendInOneWrite(PlainLines(lines.subspan(i, j - i), text, runLines_));
    i = j;
  }
  for (; i < lines.size(); ++i) add(lines[i], text);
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
