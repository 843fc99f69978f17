#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/files/file_calls.h"
#include "common/host/file_system.h"

namespace pwb {

class ProjectFiles;

// A file opened for its rewrite: checked to be the file its scan read (the
// same file, size and time, held by the host against a second writer), and
// read back through a descriptor of its own where the driver needs one.
// Every call succeeds or ends the run; a write cut short closes the file at
// once, what did not fit being lost.
class RewrittenFile final {
 public:
  // Opens the file at `path` (as the report shows it) and checks it
  // against `scanned`; a file that changed is closed again and ends the
  // run with 75.
  RewrittenFile(ProjectFiles& files, std::string_view path,
                const FileStatus& scanned);
  ~RewrittenFile() { closeQuietly(); }
  RewrittenFile(const RewrittenFile&) = delete;
  RewrittenFile& operator=(const RewrittenFile&) = delete;

  const FileStatus& status() const { return status_; }
  const std::string& path() const { return path_; }
  bool isOpen() const { return open_; }
  FileCalls& calls() { return calls_; }

  // Where the file's time cannot show a change of the same size, or the
  // driver may have opened another file than the one checked, every line
  // must be read back just before its write.
  bool readsBack() const { return status_.coarseClock || status_.readsApart; }

  // Reads `count` bytes at `offset`; a file shorter than that has changed.
  void readExactly(std::int64_t offset, char* bytes, std::size_t count);
  // The descriptor reads go through, for a second reading of the file.
  FileHandle readingHandle();
  // Writes all of `count` bytes or ends the run: a write cut short closes
  // the file at once and is 61.
  void write(std::int64_t offset, const char* bytes, std::size_t count);
  // One attempt, which hands back a full disk or a size limit (`noRoom`)
  // with the bytes that fit; any other failure ends the run.
  std::size_t writeSome(std::int64_t offset, const char* bytes,
                        std::size_t count, HostError& noRoom);
  // Whether [begin, end) holds no hole of a sparse file.
  bool isStored(std::int64_t begin, std::int64_t end);

  void close();
  // Closes without a word: the run is ending, or has already failed.
  void closeQuietly();
  // For the lines still waiting as the run ends: one attempt, its failure
  // ignored; false when the bytes did not all go.
  bool writeQuietly(std::int64_t offset, const char* bytes, std::size_t count);

  // Ends the run: the file's lines are not where and what the scan found
  // them, though its status may say nothing.
  [[noreturn]] void failChanged(const FileCall& call);

 private:
  FileCalls& calls_;
  std::string path_;
  std::string hostPath_;
  FileHandle handle_ = -1;
  bool open_ = false;
  FileHandle readHandle_ = -1;
  bool readOpen_ = false;
  FileStatus status_;
  // [storedFrom_, storedTo_) is known to hold no hole.
  std::int64_t storedFrom_ = 0;
  std::int64_t storedTo_ = 0;
};

inline constexpr std::string_view changedCause = "it changed since it was read";

}  // namespace pwb
