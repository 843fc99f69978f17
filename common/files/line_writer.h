#pragma once

#include <cstddef>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/line_scan.h"
#include "common/host/failure_handler.h"
#include "common/host/file_system.h"

namespace pwb {

class ProjectFiles;

// Rewrites lines of a file that a LineScan has just read, in place: the
// file must still be the one scanned, and only the bytes of each rewritten
// line change. A writer still open when it goes (the run ending, say)
// writes the lines it was given and closes its file.
class LineWriter final {
 public:
  // From this many rewritten lines of one block on, they go to the file in
  // one write of the bytes from the first to the last, the bytes between
  // them read back from the file first: two reads and writes cost less
  // than three writes. Fewer lines get a write each.
  static constexpr std::size_t linesForOneWrite = 3;

  LineWriter(ProjectFiles& files, std::string_view path,
             const FileStatus& scanned,
             std::source_location where = std::source_location::current());
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Puts `text`, as long as the line's own text, over that text. The line
  // keeps its line end; a last line without one gets CR LF. Lines come in
  // file order; a line reaches the file with the others of its block, at
  // the latest at writeLinesBeforeLast or when the writer closes.
  void writeLineAt(
      const LinePlace& line, std::string_view text,
      std::source_location where = std::source_location::current());
  // The lines of the file from `offset` (where a line begins) on, read
  // through this writer's own file: lines found again as they are
  // rewritten are read from the file the writer checked. A failure of
  // theirs counts as one of writing; before each read, the lines given so
  // far reach the file.
  LineScan linesFrom(std::int64_t offset, std::source_location where =
                                              std::source_location::current());
  // Hands every line given so far but the last to the file, in the writes
  // it would get by the next writeLineAt, and keeps the last waiting for
  // the close. A run calls it before it reports the file rewritten: a line
  // written apart goes out at the next line or the close, so only the last
  // line's write can fail after the report says so, however the lines of
  // a block are gathered.
  void writeLinesBeforeLast(
      std::source_location where = std::source_location::current());
  void close(std::source_location where = std::source_location::current());

 private:
  // The new bytes of a rewritten line, where they go.
  struct WaitingLine {
    std::int64_t offset;
    std::size_t first;  // in bytes_
    std::size_t size;
  };

  void wait(std::int64_t offset, std::string_view text,
            std::string_view lineEnd);
  void writeWaiting(std::source_location where);
  void writeSpan(std::size_t lines, std::source_location where);
  void writeBytes(std::int64_t offset, const char* bytes, std::size_t count,
                  std::source_location where);
  void overlayText(const LinePlace& line, std::string_view text,
                   std::source_location where);
  [[noreturn]] void fail(HostError error, std::source_location where);
  // Writes what waits and closes, ignoring failures: the run is ending, or
  // has already failed.
  void closeQuietly();

  FileSystem& fileSystem_;
  FailureHandler& failures_;
  FileHandle handle_ = -1;
  bool open_ = false;
  FileStatus status_;
  // The lines given since the last write, all of one block, are the first
  // `waitingLines_` of lines_, their bytes the first `waitingBytes_` of
  // bytes_; the room is kept from one block to the next.
  std::vector<WaitingLine> lines_;
  std::string bytes_;
  std::size_t waitingLines_ = 0;
  std::size_t waitingBytes_ = 0;
  std::int64_t waitingBlock_ = 0;
  // The bytes of the file from a block's first rewritten line to its last.
  std::unique_ptr<char[]> span_;
};

}  // namespace pwb
