/*
 * Puts a replacement text over lines that a scan has located, without changing how many characters
 * of text they hold. The public calls first give found_ the text the lines must still show, since
 * rewrite checks lengths against it. rewrite then sorts the lines by shape and passes them to
 * waiting_, or to rewriteSplitLine where bytes were left out of the text. What waits is sent
 * before the file closes, both in close and in the destructor.
 */
#include "common/files/line_writer.h"

#include "common/files/failure_numbers.h"
#include "common/files/project_files.h"
#include "common/files/second_reading.h"
#include "common/files/split_line.h"

namespace pwb {

LineWriter::LineWriter(ProjectFiles& files, std::string_view path,
                       const FileStatus& scanned)
    : waiting_(files.calls(), path), file_(files, path, scanned) {
  // waiting_ is declared before file_ and found_ and so is constructed first; it can be given them
  // only here.
  waiting_.setFile(file_, found_);
}

LineWriter::~LineWriter() {
  // Only as the run ends: the lines given go out as they stand.
  waiting_.sendQuietly();
  file_.closeQuietly();
}

void LineWriter::rewriteLines(HeldPlaces& places, std::string_view found,
                              std::string_view replacement) {
  found_.take(found, file_.calls(), file_.path());
  // Asked before the batches use the places up: if more lines may follow beyond them, no batch
  // here may count as reaching the file's last line.
  const bool beyond = places.full();
  places.forEachBatch([&](std::span<const LinePlace> lines, bool last) {
    rewrite(lines, replacement, last && !beyond);
  });
  if (beyond)
    rewriteFoundAgain(file_, places, found_, waiting_,
                      [&](std::span<const LinePlace> lines, bool last) {
                        rewrite(lines, replacement, last);
                      });
  waiting_.sendAllButTheLast();
}

void LineWriter::rewriteLine(const LinePlace& line, std::string_view found,
                             std::string_view replacement) {
  found_.take(found, file_.calls(), file_.path());
  rewrite(std::span<const LinePlace>(&line, 1), replacement, true);
  waiting_.sendAllButTheLast();
}

namespace {

// A line the scan handed out where it stood: its text and a CR LF or a CR
// alone, nothing left out of it.
bool isPlain(const LinePlace& line) {
  return line.length == line.textLength &&
         (line.end == LineEnd::crLf || line.end == LineEnd::cr);
}

}  // namespace

void LineWriter::rewrite(std::span<const LinePlace> lines,
                         std::string_view text, bool mayEndTheFile) {
  for (const LinePlace& line : lines)
    if (line.position < 1 ||
        static_cast<std::int64_t>(text.size()) != line.textLength ||
        text.size() != found_.text().size())
      file_.calls().fail(
          badPositionNumber,
          {Step::writing, FileOperation::writing, "cannot rewrite"},
          file_.path(), "a line's place or length is not one the scan gave");
  for (std::size_t i = 0; i < lines.size();) {
    // Two plain lines, one with a NUL and another plain one make three steps: a span of two, a
    // split line, a span of one.
    std::size_t plain = i;
    while (plain < lines.size() && isPlain(lines[plain])) ++plain;
    if (plain > i) {
      waiting_.addPlainLines(lines.subspan(i, plain - i), text,
                             mayEndTheFile && plain == lines.size());
      i = plain;
      continue;
    }
    const LinePlace& line = lines[i++];
    if (line.length != line.textLength) {
      // The split line is not queued, so the lines gathered before it go out first.
      waiting_.send();
      rewriteSplitLine(file_, found_, line, text, waiting_);
    } else {
      waiting_.add(line, text);
    }
  }
}

void LineWriter::close() {
  if (!file_.isOpen()) return;
  waiting_.send();
  file_.close();
}

}  // namespace pwb
