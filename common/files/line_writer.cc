#include "common/files/line_writer.h"

#include "common/files/failure_numbers.h"
#include "common/files/project_files.h"
#include "common/files/second_reading.h"
#include "common/files/split_line.h"

namespace pwb {

LineWriter::LineWriter(ProjectFiles& files, std::string_view path,
                       const FileStatus& scanned)
    : waiting_(files.calls(), path), file_(files, path, scanned) {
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
  places.forEach([&](const LinePlace& line) { rewrite(line, replacement); });
  if (places.full())
    rewriteFoundAgain(
        file_, places, found_, waiting_,
        [&](const LinePlace& line) { rewrite(line, replacement); });
  waiting_.sendAllButTheLast();
}

void LineWriter::rewriteLine(const LinePlace& line, std::string_view found,
                             std::string_view replacement) {
  found_.take(found, file_.calls(), file_.path());
  rewrite(line, replacement);
  waiting_.sendAllButTheLast();
}

void LineWriter::rewrite(const LinePlace& line, std::string_view text) {
  if (line.position < 1 ||
      static_cast<std::int64_t>(text.size()) != line.textLength ||
      text.size() != found_.text().size())
    file_.calls().fail(
        badPositionNumber,
        {Step::writing, FileOperation::writing, "cannot rewrite"}, file_.path(),
        "a line's place or length is not one the scan gave");
  if (line.length != line.textLength) {
    waiting_.send();
    rewriteSplitLine(file_, found_, line, text, waiting_);
    return;
  }
  waiting_.add(line, text);
}

void LineWriter::close() {
  if (!file_.isOpen()) return;
  waiting_.send();
  file_.close();
}

}  // namespace pwb
