#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

#include "common/files/line_scan.h"
#include "common/host/failure_handler.h"
#include "common/host/file_system.h"

namespace pwb {

class ProjectFiles;

// Rewrites lines of a file that a LineScan has just read, in place: the
// file must still be the one scanned, and only the bytes of each rewritten
// line change. A writer still open when it goes (the run ending, say)
// writes its waiting bytes and closes its file.
class LineWriter final {
 public:
  LineWriter(ProjectFiles& files, std::string_view path,
             const FileStatus& scanned,
             std::source_location where = std::source_location::current());
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Puts `text`, as long as the line's own text, over that text. The line
  // keeps its line end; a last line without one gets CR LF.
  void writeLineAt(
      const LinePlace& line, std::string_view text,
      std::source_location where = std::source_location::current());
  void close(std::source_location where = std::source_location::current());

 private:
  void writeWaiting(std::source_location where);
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
  // The bytes of the last writeLineAt and where they go, written at the
  // next writeLineAt or the close: one write per rewritten line.
  std::string waiting_;
  std::int64_t waitingOffset_ = 0;
};

}  // namespace pwb
