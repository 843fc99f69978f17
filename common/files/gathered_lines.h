#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/found_line.h"
#include "common/files/rewritten_file.h"

namespace pwb {

// The rewritten lines of one block of a file, gathered until they go out:
// a few a write each, or, from `linesForOneWrite` lines on, in one write
// of the bytes from the first to the last, the bytes between them read
// back from the file first and written back as it holds them. The lines
// themselves must still read as found: a line written alone is read back
// first where the file's time cannot show a change (readsBack), and lines
// that go in one write are always. A write that would have to store a hole
// of a sparse file, or that the disk refuses for room, goes line by line.
class GatheredLines {
 public:
  // Two reads and writes cost less than three writes; fewer lines get a
  // write each.
  static constexpr std::size_t linesForOneWrite = 3;

  // The room for a block's lines is had now, before the file at `path`
  // is opened: without it the run ends with 7.
  GatheredLines(FileCalls& calls, std::string_view path);

  // The file the lines go to, and the text every line was found to read.
  void setFile(RewrittenFile& file, const FoundText& found) {
    file_ = &file;
    found_ = &found;
  }

  // A line's new bytes, to go to `offset`; lines of another block, or a
  // line that runs past its block's end, first send what waits, so that
  // what one write covers stays within a block.
  void add(const LinePlace& line, std::string_view text);
  // Lines of the text's length that the scan found plain (ended by CR LF
  // or a CR alone, no NUL in them), in file order, each getting `text`;
  // the last of them may be the file's last (`mayEndTheFile`).
  void addPlainLines(std::span<const LinePlace> lines, std::string_view text,
                     bool mayEndTheFile);
  // A line end alone, the CR LF a last line gets after its text went out.
  void addLineEnd(std::int64_t offset, std::string_view lineEnd);
  // Sends every line that waits.
  void send();
  // Sends every line but the last, which then waits alone for the close,
  // read back already where lines are: so that only its write can fail
  // after the run has reported the file rewritten, however the lines of a
  // block are gathered.
  void sendAllButTheLast();
  // As the run ends: what waits goes out one line at a time, as it
  // stands, stopping at the first that fails; nothing is read any more.
  void sendQuietly();

 private:
  void wait(std::int64_t offset, std::string_view text,
            std::string_view lineEnd, std::string_view oldLineEnd,
            std::uint8_t endBefore);
  void readBackTheLast();
  template <class Lines>
  void sendOneByOne(const Lines& lines, std::size_t from);
  template <class Lines>
  void sendInOneWrite(const Lines& lines);

  RewrittenFile* file_ = nullptr;
  const FoundText* found_ = nullptr;
  // The lines waiting are the first `waiting_` of lines_, their bytes the
  // first `waitingBytes_` of bytes_; the room is kept from one block to
  // the next.
  std::vector<WaitingLine> lines_;
  std::string bytes_;
  // The lines of a run of plain lines sent at once.
  std::vector<WaitingLine> runLines_;
  std::size_t waiting_ = 0;
  std::size_t waitingBytes_ = 0;
  std::int64_t waitingBlock_ = 0;
  // The bytes of the file from the line end before a block's first line to
  // its last line, or of one line and the line end before it.
  std::unique_ptr<char[]> span_;
};

}  // namespace pwb
