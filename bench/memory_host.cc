/*
 * Serves one text in memory as a file system, so that reading it costs a copy and no system call.
 * A listing offers a single name, opening hands out a fixed handle with the text's length, and
 * writing is refused. Paths and handles are ignored, so whatever is opened gives the same bytes.
 */
#include "bench/memory_host.h"

#include <algorithm>
#include <cstring>

namespace pwb::bench {

namespace {
constexpr FileHandle theFile = 3;
constexpr const char* fileName = "F.MAK";
}  // namespace

HostError MemoryHost::listDirectory(const std::string& /*path*/,
                                    const NameFilter& wanted, NameList& names,
                                    bool& found) {
  // The directory counts as found even when the filter turns the name down.
  found = true;
  if (wanted(fileName)) names.add(fileName);
  return HostError::none;
}

HostError MemoryHost::openForReading(const std::string& /*path*/,
                                     FileHandle& handle, FileStatus& status) {
  handle = theFile;
  status = {1, 1, static_cast<std::int64_t>(bytes_.size()), 0};
  return HostError::none;
}

// The benchmarks only read: a rewrite would change the file under the
// next iteration.
HostError MemoryHost::openForWriting(const std::string& /*path*/,
                                     FileHandle& /*handle*/,
                                     FileStatus& /*status*/) {
  return HostError::accessDenied;
}

HostError MemoryHost::readAt(FileHandle /*handle*/, std::int64_t offset,
                             char* buffer, std::size_t size,
                             std::size_t& delivered) {
  // Clamping makes a read past the end succeed with nothing delivered: of 100 bytes, 64 asked for
  // at 80 give 20, at 120 give 0.
  const auto start = std::min(bytes_.size(), static_cast<std::size_t>(offset));
  delivered = std::min(size, bytes_.size() - start);
  std::memcpy(buffer, bytes_.data() + start, delivered);
  return HostError::none;
}

HostError MemoryHost::writeAt(FileHandle /*handle*/, std::int64_t /*offset*/,
                              const char* /*data*/, std::size_t /*size*/,
                              std::size_t& written) {
  written = 0;
  return HostError::accessDenied;
}

HostError MemoryHost::close(FileHandle /*handle*/) { return HostError::none; }

}  // namespace pwb::bench
