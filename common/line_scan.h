#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "common/host.h"
#include "common/open_files.h"

namespace pwb {

class ProjectFiles;

// How a line ended, which its rewrite keeps.
enum class LineEnd {
  crLf,       // CR and the LF after it
  cr,         // a CR alone
  endOfFile,  // the physical end of the file
  endOfData,  // a Ctrl-Z, which stays where it is
};

// Where a line stands in its file: all a rewrite needs after the scan.
struct LinePlace {
  std::int64_t position = 0;    // 1-based byte position of its first byte
  std::int64_t length = 0;      // bytes up to its line end, NULs included
  std::int32_t textLength = 0;  // characters of its text, NULs left out
  LineEnd end = LineEnd::endOfFile;
};

struct Line {
  LinePlace place;
  std::string_view text;  // valid until the next call of nextLine
};

// One sequential read of a text file in 8192-byte blocks, handing out every
// line with its position. A CR ends a line, one LF after it belongs to the
// line end; a LF elsewhere, and a CR right after such a LF, stay in the
// text; NUL bytes are left out of the text but count for positions; the
// data ends at the first Ctrl-Z.
class LineScan final : public OpenFile {
 public:
  static constexpr std::size_t bufferSize = 8192;
  static constexpr std::size_t maximumTextLength = 32766;

  LineScan(ProjectFiles& files, std::string_view path,
           std::source_location where = std::source_location::current());
  ~LineScan();
  LineScan(const LineScan&) = delete;
  LineScan& operator=(const LineScan&) = delete;

  // False once no line is left; the file is closed by then.
  bool nextLine(Line& line,
                std::source_location where = std::source_location::current());
  // Stops the scan early; does nothing once the scan has closed itself.
  void close(std::source_location where = std::source_location::current());

  // The file as it was when the scan opened it.
  const FileStatus& scannedStatus() const { return status_; }

 private:
  bool refill(std::source_location where);
  void append(const char* bytes, std::size_t count,
              std::source_location where);
  void closeFile(std::source_location where);
  void closeAtRunEnd() override;
  std::int64_t offsetOfNextByte() const {
    return bufferStart_ + static_cast<std::int64_t>(index_);
  }

  ProjectFiles& files_;
  FileHandle handle_ = -1;
  bool open_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t valid_ = 0;
  std::size_t index_ = 0;
  std::int64_t bufferStart_ = 0;  // file offset of the buffer's first byte
  std::string text_;
  FileStatus status_;
};

}  // namespace pwb
