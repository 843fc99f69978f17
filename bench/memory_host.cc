#include "bench/memory_host.h"

#include <algorithm>
#include <cstring>

namespace pwb::bench {

namespace {
constexpr FileHandle theFile = 3;
constexpr const char* fileName = "F.MAK";
}  // namespace

HostError MemoryHost::listDirectory(const std::string& /*path*/,
                                    const NameFilter& wanted,
                                    std::vector<std::string>& names,
                                    bool& found) {
  found = true;
  if (wanted(fileName)) names.emplace_back(fileName);
  return HostError::none;
}

HostError MemoryHost::openForReading(const std::string& /*path*/,
                                     FileHandle& handle) {
  handle = theFile;
  offset_ = 0;
  return HostError::none;
}

// The benchmarks only read: a rewrite would change the file under the
// next iteration.
HostError MemoryHost::openForWriting(const std::string& /*path*/,
                                     FileHandle& /*handle*/) {
  return HostError::accessDenied;
}

HostError MemoryHost::status(FileHandle /*handle*/, FileStatus& status) {
  status = {1, 1, static_cast<std::int64_t>(bytes_.size()), 0};
  return HostError::none;
}

HostError MemoryHost::read(FileHandle /*handle*/, char* buffer,
                           std::size_t size, std::size_t& delivered) {
  const auto left = bytes_.size() - static_cast<std::size_t>(offset_);
  delivered = std::min(size, left);
  std::memcpy(buffer, bytes_.data() + offset_, delivered);
  offset_ += static_cast<std::int64_t>(delivered);
  return HostError::none;
}

HostError MemoryHost::seek(FileHandle /*handle*/, std::int64_t offset) {
  offset_ = offset;
  return HostError::none;
}

HostError MemoryHost::write(FileHandle /*handle*/, const char* /*data*/,
                            std::size_t /*size*/, std::size_t& written) {
  written = 0;
  return HostError::accessDenied;
}

HostError MemoryHost::close(FileHandle /*handle*/) { return HostError::none; }

}  // namespace pwb::bench
