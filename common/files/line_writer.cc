#include "common/files/line_writer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "common/files/failure_numbers.h"
#include "common/files/project_files.h"
#include "common/files/same_text.h"

namespace pwb {

namespace {

// What a rewritten line ends with.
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

// The line end the scan found after the line's text, as the file holds
// it: a Ctrl-Z is no part of the line, and a last line has none.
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

constexpr auto blockSize = static_cast<std::int64_t>(LineScan::blockSize);

// The longest line end before a line: CR LF.
constexpr std::size_t longestEndBefore = 2;

// A write that the disk or the size limit cut short: the lines it did not
// cover may still go one at a time.
bool wantsRoom(HostError error) {
  return error == HostError::noSpace || error == HostError::fileTooLarge;
}

}  // namespace

LineWriter::LineWriter(ProjectFiles& files, std::string_view path,
                       const FileStatus& scanned, std::source_location where)
    : fileSystem_(files.fileSystem()),
      failures_(files.failures()),
      path_(path) {
  hostPath_ = files.hostPathOfFile(path, "cannot open for writing", where);
  try {
    bytes_.resize(LineScan::blockSize);
    // Touched only as far as a span reaches.
    span_ = std::make_unique_for_overwrite<char[]>(LineScan::blockSize +
                                                   longestEndBefore);
  } catch (const std::bad_alloc&) {
    failRun(noMemoryNumber, "cannot rewrite", "out of memory", where);
  }
  files.prepareForWriting();
  const HostError opened =
      fileSystem_.openForWriting(hostPath_, handle_, status_);
  if (opened != HostError::none) fail(opened, "cannot open for writing", where);
  open_ = true;
  if (status_ != scanned) {
    // Changed, replaced or grown since the scan: its positions are stale,
    // and writing them would corrupt it.
    closeQuietly();
    failChanged(where);
  }
  // Where the file's time cannot show a change of the same size, every
  // line is read again just before its write; so it is on a FUSE mount,
  // whose driver opens a file by its name after the kernel has checked
  // the name: a file put in its place just then gets this descriptor while
  // the status still shows the one scanned. A combined write reads its
  // lines back in any case.
  readsBack_ = status_.coarseClock || status_.readsApart;
}

LineWriter::~LineWriter() { closeQuietly(); }

void LineWriter::failRun(int errorNumber, std::string_view doing,
                         std::string_view cause, std::source_location where) {
  failures_.failRun(errorNumber, where, {path_, doing, cause});
}

void LineWriter::fail(HostError error, std::string_view doing,
                      std::source_location where) {
  failRun(failureNumber(error, FileOperation::writing), doing,
          hostErrorText(error), where);
}

void LineWriter::failChanged(std::source_location where) {
  // Its lines are not where and what the scan found them, though its
  // status may say nothing.
  failRun(changedFileNumber, "cannot rewrite", "it changed since it was read",
          where);
}

void LineWriter::takeFound(std::string_view found, std::source_location where) {
  try {
    found_ = found;
  } catch (const std::bad_alloc&) {
    failRun(noMemoryNumber, "cannot rewrite", "out of memory", where);
  }
}

void LineWriter::rewriteLines(HeldPlaces& places, std::string_view found,
                              std::string_view replacement,
                              std::source_location where) {
  takeFound(found, where);
  places.forEach(
      [&](const LinePlace& line) { writeLineAt(line, replacement, where); });
  if (places.full()) rewriteBeyond(places, replacement, where);
  // Every line but the last goes out now, in the writes it would get by
  // the next line: a line written apart goes out at the next line or the
  // close, so only the last line's write can fail after the run reports
  // the file rewritten, however the lines of a block are gathered.
  if (!open_) return;
  if (waitingLines_ < 2) {
    checkLastLine(where);
    return;
  }
  const WaitingLine last = lines_[waitingLines_ - 1];
  --waitingLines_;
  waitingBytes_ = last.first;
  writeWaiting(where);
  // Reached only when the others were written: the last line now waits
  // alone, its bytes at the start.
  std::copy(bytes_.data() + last.first, bytes_.data() + last.first + last.size,
            bytes_.data());
  lines_[0] = last;
  lines_[0].first = 0;
  waitingLines_ = 1;
  waitingBytes_ = last.size;
  checkLastLine(where);
}

void LineWriter::checkLastLine(std::source_location where) {
  if (!readsBack_ || waitingLines_ != 1) return;
  // Taken out while it is read: a line found changed must not go out as
  // the writer closes.
  waitingLines_ = 0;
  checkStillFound(lines_[0], where);
  lines_[0].checked = true;
  waitingLines_ = 1;
}

void LineWriter::rewriteLine(const LinePlace& line, std::string_view found,
                             std::string_view replacement,
                             std::source_location where) {
  takeFound(found, where);
  writeLineAt(line, replacement, where);
  checkLastLine(where);
}

void LineWriter::rewriteBeyond(HeldPlaces& places, std::string_view replacement,
                               std::source_location where) {
  // The file is the one scanned, so the same lines follow the last one
  // held. Each roomful of them is held as the scan's rule held them, and
  // written only when its digest is the one the scan made: a file that
  // changed unseen (its size and time put back) gets nothing written from
  // places the report did not name.
  std::vector<std::uint64_t> digests;
  try {
    digests = places.digestsBeyond();
  } catch (const std::bad_alloc&) {
    failRun(noMemoryNumber, "cannot rewrite", "out of memory", where);
  }
  const std::int64_t from = places.empty() ? 0 : offsetAfter(places.last());
  // What waits goes out before each roomful is read: a failing read then
  // finds every line given before it rewritten.
  writeWaiting(where);
  LineScan rest(OpenFile{fileSystem_, failures_, readBack(where), status_,
                         FileOperation::writing, path_},
                from, places.empty() ? 0 : lineEndBytes(places.last().end),
                where);
  Line line;
  bool pending = rest.nextLineEqualTo(line, found_, where);
  for (const std::uint64_t digest : digests) {
    places.startRoomful();
    while (pending && places.addToRoomful(line.place))
      pending = rest.nextLineEqualTo(line, found_, where);
    if (places.roomfulSize() == 0 || places.roomfulDigest() != digest)
      failChanged(where);
    places.forEachInRoomful(
        [&](const LinePlace& held) { writeLineAt(held, replacement, where); });
    if (pending) writeWaiting(where);
  }
  // More lines than the scan found.
  if (pending) failChanged(where);
}

void LineWriter::writeLineAt(const LinePlace& line, std::string_view text,
                             std::source_location where) {
  if (line.position < 1 ||
      static_cast<std::int64_t>(text.size()) != line.textLength ||
      text.size() != found_.size())
    failRun(badPositionNumber, "cannot rewrite",
            "a line's place or length is not one the scan gave", where);
  if (line.length != line.textLength) {
    writeWaiting(where);
    overlayText(line, text, where);
    return;
  }
  const std::int64_t offset = line.position - 1;
  const std::string_view lineEnd = newLineEnd(line.end);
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
    wait(offset, text, lineEnd, oldLineEnd(line.end), line.endBefore);
  } catch (const std::bad_alloc&) {
    failRun(noMemoryNumber, "cannot rewrite", "out of memory", where);
  }
}

void LineWriter::wait(std::int64_t offset, std::string_view text,
                      std::string_view lineEnd, std::string_view oldLineEnd,
                      std::uint8_t endBefore) {
  const WaitingLine line{offset, waitingBytes_, text.size() + lineEnd.size(),
                         text.empty() ? 0 : found_.size() + oldLineEnd.size(),
                         endBefore};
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

void LineWriter::readExactly(std::int64_t offset, char* bytes,
                             std::size_t count, std::source_location where) {
  std::size_t got = 0;
  while (got < count) {
    std::size_t delivered = 0;
    const HostError error = fileSystem_.readAt(
        readBack(where), offset + static_cast<std::int64_t>(got), bytes + got,
        count - got, delivered);
    if (error != HostError::none) fail(error, "cannot read back", where);
    // Shorter than the scan found it.
    if (delivered == 0) failChanged(where);
    got += delivered;
  }
}

bool LineWriter::stillFound(const WaitingLine& line, const char* bytes) const {
  if (line.oldSize == 0) return true;
  // The line end found is told by its length: CR LF, a CR alone, or none.
  const std::size_t text = found_.size();
  const std::size_t lineEnd = line.oldSize - text;
  return sameText(std::string_view(bytes, text), found_) &&
         (lineEnd < 1 || bytes[text] == '\r') &&
         (lineEnd < 2 || bytes[text + 1] == '\n');
}

bool LineWriter::beginsLine(const WaitingLine& line, const char* bytes) {
  switch (line.endBefore) {
    case 0:
      return line.offset == 0;
    case 1:
      return bytes[0] == '\r';
    default:
      return bytes[0] == '\r' && bytes[1] == '\n';
  }
}

void LineWriter::checkStillFound(const WaitingLine& line,
                                 std::source_location where) {
  if (line.oldSize == 0) return;
  // With the line end before it: the bytes before a line may have changed
  // while the line's own did not, and it then begins no line.
  const std::size_t before = line.endBefore;
  if (line.oldSize <= LineScan::blockSize) {
    readExactly(line.offset - static_cast<std::int64_t>(before), span_.get(),
                before + line.oldSize, where);
    if (!beginsLine(line, span_.get()) ||
        !stillFound(line, span_.get() + before))
      failChanged(where);
    return;
  }
  readExactly(line.offset - static_cast<std::int64_t>(before), span_.get(),
              before, where);
  if (!beginsLine(line, span_.get())) failChanged(where);
  // A line longer than the buffer is compared a buffer at a time.
  std::string expected = found_;
  expected.resize(line.oldSize, '\r');
  if (line.oldSize - found_.size() == 2) expected.back() = '\n';
  for (std::size_t done = 0; done < line.oldSize;) {
    const std::size_t count =
        std::min(line.oldSize - done, LineScan::blockSize);
    readExactly(line.offset + static_cast<std::int64_t>(done), span_.get(),
                count, where);
    if (std::string_view(span_.get(), count) !=
        std::string_view(expected).substr(done, count))
      failChanged(where);
    done += count;
  }
}

void LineWriter::checkFoundAroundNuls(const LinePlace& line, char* block,
                                      std::source_location where) {
  // The line must still read as found before any of it changes: its text
  // between the NULs, the line end after it, and the one before it.
  const std::int64_t begin = line.position - 1;
  const std::int64_t end = begin + line.length;
  char endBefore[longestEndBefore];
  readExactly(begin - line.endBefore, endBefore, line.endBefore, where);
  if (!beginsLine(WaitingLine{begin, 0, 0, 0, line.endBefore}, endBefore))
    failChanged(where);
  std::size_t matched = 0;
  for (std::int64_t offset = begin; offset < end;) {
    const auto delivered =
        static_cast<std::size_t>(std::min(end - offset, blockSize));
    readExactly(offset, block, delivered, where);
    for (std::size_t i = 0; i < delivered; ++i) {
      if (block[i] == '\0') continue;
      if (matched == found_.size() || block[i] != found_[matched])
        failChanged(where);
      ++matched;
    }
    offset += static_cast<std::int64_t>(delivered);
  }
  if (matched != found_.size()) failChanged(where);
  const std::string_view foundEnd = oldLineEnd(line.end);
  if (!foundEnd.empty()) {
    char bytes[2];
    readExactly(end, bytes, foundEnd.size(), where);
    if (foundEnd != std::string_view(bytes, foundEnd.size()))
      failChanged(where);
  }
}

void LineWriter::overlayText(const LinePlace& line, std::string_view text,
                             std::source_location where) {
  // NUL bytes inside the line are no part of its text and stay where they
  // are; they may be a hole of a sparse file, which a write would have to
  // store. So the text goes over the other bytes, and only the stretches
  // of bytes it changes are written, each between two NULs, a block at a
  // time: the rewrite never needs a new block. The CR LF that a last line
  // without a line end gets goes out with the stretch that ends the line,
  // or alone after the NULs that do.
  const std::string_view lineEnd = newLineEnd(line.end);
  const bool appendsLineEnd = line.end == LineEnd::endOfFile;
  std::unique_ptr<char[]> block(
      new (std::nothrow) char[LineScan::blockSize + lineEnd.size()]);
  if (!block) failRun(noMemoryNumber, "cannot rewrite", "out of memory", where);
  const std::int64_t begin = line.position - 1;
  const std::int64_t end = begin + line.length;
  checkFoundAroundNuls(line, block.get(), where);
  std::size_t nextCharacter = 0;
  bool lineEndWritten = false;
  for (std::int64_t offset = begin;
       offset < end && nextCharacter < text.size();) {
    const auto delivered =
        static_cast<std::size_t>(std::min(end - offset, blockSize));
    readExactly(offset, block.get(), delivered, where);
    const bool endsLine = offset + static_cast<std::int64_t>(delivered) == end;
    // The changed bytes from `first` up to `last`, no NUL among them.
    std::size_t first = 0;
    std::size_t last = 0;
    auto writeStretch = [&](std::size_t count) {
      if (last > first) {
        writeBytes(offset + static_cast<std::int64_t>(first),
                   block.get() + first, count - first, where);
      }
      first = last = 0;
    };
    for (std::size_t i = 0; i < delivered; ++i) {
      if (block[i] == '\0') {
        writeStretch(last);
        continue;
      }
      if (nextCharacter == text.size()) break;
      const char replacement = text[nextCharacter++];
      if (block[i] == replacement) continue;
      if (last == first) first = i;
      block[i] = replacement;
      last = i + 1;
    }
    if (appendsLineEnd && endsLine && last == delivered) {
      std::copy(lineEnd.begin(), lineEnd.end(), block.get() + delivered);
      lineEndWritten = true;
      writeStretch(delivered + lineEnd.size());
    } else {
      writeStretch(last);
    }
    offset += static_cast<std::int64_t>(delivered);
  }
  if (appendsLineEnd && !lineEndWritten) {
    waitingBlock_ = end / blockSize;
    wait(end, "", lineEnd, "", 0);
  }
}

void LineWriter::writeWaiting(std::source_location where) {
  const std::size_t lines = waitingLines_;
  if (lines == 0) return;
  // Taken out first: after a failure nothing is written a second time.
  waitingLines_ = 0;
  waitingBytes_ = 0;
  if (lines < linesForOneWrite) {
    for (std::size_t i = 0; i < lines; ++i) {
      if (readsBack_ && !lines_[i].checked) checkStillFound(lines_[i], where);
      writeBytes(lines_[i].offset, bytes_.data() + lines_[i].first,
                 lines_[i].size, where);
    }
  } else {
    writeSpan(lines, where);
  }
}

void LineWriter::writeOneByOne(std::size_t from, std::size_t lines,
                               std::source_location where) {
  for (std::size_t i = from; i < lines; ++i)
    writeBytes(lines_[i].offset, bytes_.data() + lines_[i].first,
               lines_[i].size, where);
}

bool LineWriter::spanIsStored(std::int64_t begin, std::int64_t end) {
  if (begin >= storedFrom_ && end <= storedTo_) return true;
  storedFrom_ = begin;
  storedTo_ = fileSystem_.storedUpTo(handle_, begin);
  return end <= storedTo_;
}

void LineWriter::writeSpan(std::size_t lines, std::source_location where) {
  // The bytes between the lines go back as the file holds them: read from
  // it now, through the file that was checked to be the one scanned, and
  // with them the lines themselves, which must still read as found, and
  // the line end before the first, so that every line is seen to begin
  // where the scan found it. Only a last line's CR LF may lie past the
  // file's end. The lines lie within one block.
  const std::int64_t begin = lines_[0].offset;
  const WaitingLine& last = lines_[lines - 1];
  const std::int64_t end = last.offset + static_cast<std::int64_t>(last.size);
  const std::int64_t held = std::min(end, status_.size) - begin;
  const std::int64_t readFrom = begin - lines_[0].endBefore;
  readExactly(readFrom, span_.get(),
              static_cast<std::size_t>(held + begin - readFrom), where);
  char* span = span_.get() + (begin - readFrom);
  for (std::size_t i = 0; i < lines; ++i) {
    const char* at = span + (lines_[i].offset - begin);
    if (lines_[i].oldSize > 0 &&
        (!beginsLine(lines_[i], at - lines_[i].endBefore) ||
         !stillFound(lines_[i], at)))
      failChanged(where);
  }
  // Writing back the bytes of a hole would have to store them, and may
  // find no room where the lines alone would: such a span goes line by
  // line.
  if (!spanIsStored(begin, begin + held)) {
    writeOneByOne(0, lines, where);
    return;
  }
  for (std::size_t i = 0; i < lines; ++i)
    std::copy_n(bytes_.data() + lines_[i].first, lines_[i].size,
                span + (lines_[i].offset - begin));
  const auto count = static_cast<std::size_t>(end - begin);
  std::size_t written = 0;
  const HostError error =
      fileSystem_.writeAt(handle_, begin, span, count, written);
  if (error == HostError::none && written == count) return;
  if (error != HostError::none && !wantsRoom(error))
    fail(error, "cannot write", where);
  // No room for the whole span: the lines it did not cover whole go one at
  // a time, each of which may still fit.
  std::size_t next = 0;
  while (next < lines &&
         lines_[next].offset + static_cast<std::int64_t>(lines_[next].size) <=
             begin + static_cast<std::int64_t>(written))
    ++next;
  writeOneByOne(next, lines, where);
}

void LineWriter::writeBytes(std::int64_t offset, const char* bytes,
                            std::size_t count, std::source_location where) {
  std::size_t written = 0;
  const HostError error =
      fileSystem_.writeAt(handle_, offset, bytes, count, written);
  if (written < count || wantsRoom(error)) {
    closeQuietly();
    if (error != HostError::none && !wantsRoom(error))
      fail(error, "cannot write", where);
    failForRoom(error, where);
  }
  if (error != HostError::none) fail(error, "cannot write", where);
}

void LineWriter::failForRoom(HostError error, std::source_location where) {
  // A write cut short without a word is the disk's doing.
  failRun(diskFullNumber, "cannot write",
          hostErrorText(error == HostError::fileTooLarge ? error
                                                         : HostError::noSpace),
          where);
}

void LineWriter::close(std::source_location where) {
  if (!open_) return;
  writeWaiting(where);
  open_ = false;
  HostError error = fileSystem_.close(handle_);
  if (readOpen_) {
    readOpen_ = false;
    if (const HostError closed = fileSystem_.close(readHandle_);
        error == HostError::none)
      error = closed;
  }
  if (error != HostError::none) fail(error, "cannot close", where);
}

FileHandle LineWriter::readBack(std::source_location where) {
  if (!status_.readsApart) return handle_;
  if (readOpen_) return readHandle_;
  // A descriptor of its own: some file systems (fusefat) misplace a write
  // that follows a read on the same descriptor. It must be the file the
  // writer checked; its size and time may have moved with lines written.
  FileStatus reading;
  const HostError opened =
      fileSystem_.openForReading(hostPath_, readHandle_, reading);
  if (opened != HostError::none) fail(opened, "cannot read back", where);
  readOpen_ = true;
  if (reading.device != status_.device || reading.fileId != status_.fileId)
    failChanged(where);
  return readHandle_;
}

void LineWriter::closeQuietly() {
  if (!open_) return;
  open_ = false;
  // The lines given go out one by one, as they stand: nothing is read once
  // the run is ending, and none follows one that failed, which would leave
  // a later line new and an earlier one not.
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
  if (readOpen_) {
    readOpen_ = false;
    (void)fileSystem_.close(readHandle_);
  }
}

}  // namespace pwb
