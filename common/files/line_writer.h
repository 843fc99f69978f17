#pragma once

#include <cstddef>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/held_places.h"
#include "common/files/line_scan.h"
#include "common/host/failure_handler.h"
#include "common/host/file_system.h"

namespace pwb {

class ProjectFiles;

// Rewrites lines of a file that a LineScan has just read, in place: the
// file must still be the one scanned, every line must still read as the
// scan found it just before its write, and only the bytes of each
// rewritten line change. A writer still open when it goes (the run ending,
// say) writes the lines it was given and closes its file.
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

  // Puts `replacement` over every line that the scan found to read
  // `found`: those `places` holds, then those beyond its room, found again
  // in the file a roomful at a time and written only once the roomful is
  // shown to be the one the scan found (otherwise the file changed, and
  // the run fails). `places` is used up. Each line keeps its line end; a
  // last line without one gets CR LF. When this returns, every write but
  // the last line's has been made: a run reports the file rewritten next,
  // and only that last write, made at the close, can fail after it.
  void rewriteLines(
      HeldPlaces& places, std::string_view found, std::string_view replacement,
      std::source_location where = std::source_location::current());
  // The same for the one line at `line`.
  void rewriteLine(
      const LinePlace& line, std::string_view found,
      std::string_view replacement,
      std::source_location where = std::source_location::current());
  void close(std::source_location where = std::source_location::current());

 private:
  // The new bytes of a rewritten line, where they go, and how many of the
  // bytes there the scan found as `found_` and its line end.
  struct WaitingLine {
    std::int64_t offset;
    std::size_t first;  // in bytes_
    std::size_t size;
    std::size_t oldSize;
    std::uint8_t endBefore;  // of the line before, as the scan found it
    bool checked = false;    // read back already
  };

  // The text the lines given from now on were found to read.
  void takeFound(std::string_view found, std::source_location where);
  void writeLineAt(const LinePlace& line, std::string_view text,
                   std::source_location where);
  // The line left waiting for the close is read back now, where lines are,
  // so that a change shows before the run reports the file rewritten.
  void checkLastLine(std::source_location where);
  // Finds the lines beyond the room again and rewrites them, a roomful at a
  // time.
  void rewriteBeyond(HeldPlaces& places, std::string_view replacement,
                     std::source_location where);
  void wait(std::int64_t offset, std::string_view text,
            std::string_view lineEnd, std::string_view oldLineEnd,
            std::uint8_t endBefore);
  void writeWaiting(std::source_location where);
  void writeOneByOne(std::size_t from, std::size_t lines,
                     std::source_location where);
  void writeSpan(std::size_t lines, std::source_location where);
  // Whether the file still holds the found text and line end where `line`
  // goes, in `bytes` as read from there.
  bool stillFound(const WaitingLine& line, const char* bytes) const;
  // Whether `bytes`, read from just before `line`, are the line end the
  // scan found before it: a line still begins there.
  static bool beginsLine(const WaitingLine& line, const char* bytes);
  void checkStillFound(const WaitingLine& line, std::source_location where);
  bool spanIsStored(std::int64_t begin, std::int64_t end);
  void writeBytes(std::int64_t offset, const char* bytes, std::size_t count,
                  std::source_location where);
  // Reads the line through `block` (a block's room) and fails the run
  // unless its text between the NULs, its line end and the line end
  // before it are as found.
  void checkFoundAroundNuls(const LinePlace& line, char* block,
                            std::source_location where);
  void overlayText(const LinePlace& line, std::string_view text,
                   std::source_location where);
  void readExactly(std::int64_t offset, char* bytes, std::size_t count,
                   std::source_location where);
  // The descriptor lines are read back through.
  FileHandle readBack(std::source_location where);
  [[noreturn]] void failRun(int errorNumber, std::string_view doing,
                            std::string_view cause, std::source_location where);
  [[noreturn]] void fail(HostError error, std::string_view doing,
                         std::source_location where);
  // A write that found no room for its bytes, or a file that may grow no
  // further: the file is closed at once, what did not fit is lost.
  [[noreturn]] void failForRoom(HostError error, std::source_location where);
  [[noreturn]] void failChanged(std::source_location where);
  // Writes what waits and closes, ignoring failures: the run is ending, or
  // has already failed.
  void closeQuietly();

  FileSystem& fileSystem_;
  FailureHandler& failures_;
  // The file as the report shows it, for a failure's words, and as the
  // host names it.
  std::string path_;
  std::string hostPath_;
  FileHandle handle_ = -1;
  bool open_ = false;
  // The file as it is read back, opened when first needed.
  FileHandle readHandle_ = -1;
  bool readOpen_ = false;
  FileStatus status_;
  // The text every line given was found to read.
  std::string found_;
  // The lines given since the last write, all of one block, are the first
  // `waitingLines_` of lines_, their bytes the first `waitingBytes_` of
  // bytes_; the room is kept from one block to the next.
  std::vector<WaitingLine> lines_;
  std::string bytes_;
  std::size_t waitingLines_ = 0;
  std::size_t waitingBytes_ = 0;
  std::int64_t waitingBlock_ = 0;
  // The bytes of the file from the line end before a block's first
  // rewritten line to its last line, or of one line and the line end
  // before it.
  std::unique_ptr<char[]> span_;
  // Whether a line written alone is read again first.
  bool readsBack_ = false;
  // [storedFrom_, storedTo_) is known to hold no hole.
  std::int64_t storedFrom_ = 0;
  std::int64_t storedTo_ = 0;
};

}  // namespace pwb
