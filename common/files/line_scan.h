#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "common/files/file_calls.h"
#include "common/host/file_system.h"

namespace pwb {

class ProjectFiles;

// How a line ended, which its rewrite keeps.
enum class LineEnd : std::uint8_t {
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
  // The bytes of the line end before it: none for the first line of a
  // file, 1 after a CR alone, 2 after CR LF. A rewrite that reads its line
  // back reads these too: a line that no longer begins where it did reads
  // as found all the same.
  std::uint8_t endBefore = 0;
};

struct Line {
  LinePlace place;
  std::string_view text;  // valid until the next call of nextLine
};

// A file that another holder has open and goes on using, such as a
// writer that finds again the lines it rewrites, and the call its reads
// serve.
struct OpenFile {
  FileCalls& calls;
  FileHandle handle;
  FileStatus status;
  const FileCall& reading;
  std::string_view path;  // as the report shows it
};

// The offset of the first byte after a line and its line end: where the
// next line begins, if there is one.
std::int64_t offsetAfter(const LinePlace& line);
// The bytes of a line's line end as the file holds it: CR LF 2, a CR
// alone 1, none at the end of the data.
std::uint8_t lineEndBytes(LineEnd end);

// One sequential read of a text file, handing out every line with its
// position. A CR ends a line, one LF after it belongs to the line end; a
// LF elsewhere, and a CR right after such a LF, stay in the text; NUL bytes
// are left out of the text but count for positions; the data ends at the
// first Ctrl-Z. The file is read in logical blocks of 8192 bytes, many of
// them to one system read; a read that stops short at the size the file
// had when it was opened has found the end, so none follows it. A scan
// still open when it goes (the run ending, say) closes its file.
//
// A scan of a project file also learns, as it goes, how the file's lines
// end: one that reaches the end of the data without having met a CR LF,
// but a LF or a CR alone, names the file to the run's project files (see
// noteForeignLineEnds); so does one that fails on a line too long which a
// LF alone has made of many.
class LineScan final {
 public:
  static constexpr std::size_t blockSize = 8192;
  static constexpr std::size_t readSize = 16 * blockSize;
  static constexpr std::size_t maximumTextLength = 32766;

  // `path` must outlive the scan.
  LineScan(ProjectFiles& files, std::string_view path);
  // The lines of a file that is open already from `offset` on, which must
  // be where a line begins, after a line end of `endBefore` bytes; the
  // file stays open.
  LineScan(const OpenFile& file, std::int64_t offset, std::uint8_t endBefore);
  ~LineScan();
  LineScan(const LineScan&) = delete;
  LineScan& operator=(const LineScan&) = delete;

  // False once no line is left; the file is closed by then.
  bool nextLine(Line& line);
  // The next line whose text is `text`, passing over the others, most of
  // them without looking at them one by one. False once no line is left.
  bool nextLineEqualTo(Line& line, std::string_view text);
  // The lines equal to `text` that follow in the bytes read so far, up to
  // `room` of them, into `places`; returns how many. Fewer than `room` (or
  // none) where the next line is not plain or would need a read: from there
  // nextLineEqualTo goes on. For files full of such lines, a call each
  // would cost more than the lines.
  std::size_t takeLinesEqualTo(std::string_view text, LinePlace* places,
                               std::size_t room);
  // The lines equal to `text` that takeLinesEqualTo takes, or where it
  // takes none, the next one, read on for; none once no line is left.
  std::size_t takeNextLinesEqualTo(std::string_view text, LinePlace* places,
                                   std::size_t room);
  // Hands `found` every line equal to `text`, in file order, as spans of
  // their places: the lines that follow one another in what has been read
  // come together, before the scan reads on, so that a failing read still
  // finds every line found before it handed out. A file may hold millions.
  template <class Found>
  void forEachLineEqualTo(std::string_view text, Found&& found);
  // Stops the scan early; does nothing once the scan has closed itself.
  void close();

  // The file as it was when the scan opened it.
  const FileStatus& scannedStatus() const { return status_; }

 private:
  bool takeLine(Line& line);
  bool takePlainLine(Line& line);
  bool mayBeAt(std::size_t start, std::string_view text) const;
  std::size_t takeLinesRightAfter(std::string_view text, LinePlace* places,
                                  std::size_t room);
  void passPlainLines(std::string_view text);
  bool nextLineSlowly(Line& line);
  // The general line reader: any line, across blocks, copied.
  bool readLine(Line& line);
  bool refill();
  [[noreturn]] void fail(int errorNumber, std::string_view cause);

  std::size_t nextSpecial(std::size_t from);
  void loadChunk(std::size_t chunk);
  void append(const char* bytes, std::size_t count);
  // The data has ended: the file is not needed any more.
  void reachEndOfData();
  void closeFile();
  void noteForeignLineEnds() const;
  std::int64_t offsetOfNextByte() const {
    return bufferStart_ + static_cast<std::int64_t>(index_);
  }

  void allocate();

  FileCalls& calls_;
  // What the scan's reads, and its failures, serve.
  const FileCall* reading_ = &scanningCall;
  // Where a project file's line ends are told; none for a file that is
  // open already.
  ProjectFiles* files_ = nullptr;
  // The kinds of line end met so far.
  enum : std::uint8_t { crLfMet = 1, lfAloneMet = 2, crAloneMet = 4 };
  std::uint8_t lineEnds_ = 0;
  FileHandle handle_ = -1;
  bool open_ = false;
  bool ownsFile_ = true;
  // Set once a read has found the end of the file.
  bool endFound_ = false;
  // The file as the report shows it, for a failure's words.
  std::string path_;
  // On a cache-line boundary: the system copies into a buffer that starts
  // elsewhere at a fifth of the speed on some processors.
  static constexpr std::align_val_t bufferAlignment{64};
  struct AlignedDelete {
    void operator()(char* bytes) const {
      ::operator delete[](bytes, bufferAlignment);
    }
  };
  std::unique_ptr<char[], AlignedDelete> buffer_;
  std::size_t valid_ = 0;
  std::size_t index_ = 0;
  // The bytes of the line end before the line at index_.
  std::uint8_t endBefore_ = 0;
  std::int64_t bufferStart_ = 0;  // file offset of the buffer's first byte
  // The 64-byte chunk of the buffer last searched, and a bit for each of
  // its special bytes.
  static constexpr std::size_t noChunk = ~std::size_t{0};
  std::size_t chunkStart_ = noChunk;
  std::uint64_t chunkMask_ = 0;
  std::string text_;
  FileStatus status_;
};

template <class Found>
void LineScan::forEachLineEqualTo(std::string_view text, Found&& found) {
  std::array<LinePlace, 256> places;
  while (const std::size_t count =
             takeNextLinesEqualTo(text, places.data(), places.size()))
    found(std::span<const LinePlace>(places.data(), count));
}

}  // namespace pwb
