#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host/file_system.h"

namespace pwb {

// The file system on Linux, macOS and the BSDs.
class PosixFileSystem final : public FileSystem {
 public:
  PathRules pathRules() const override { return posixPathRules; }
  HostError listDirectory(const std::string& path, const NameFilter& wanted,
                          NameList& names, bool& found) override;
  HostError openForReading(const std::string& path, FileHandle& handle,
                           FileStatus& status) override;
  HostError openForWriting(const std::string& path, FileHandle& handle,
                           FileStatus& status) override;
  HostError readAt(FileHandle handle, std::int64_t offset, char* buffer,
                   std::size_t size, std::size_t& delivered) override;
  HostError writeAt(FileHandle handle, std::int64_t offset, const char* data,
                    std::size_t size, std::size_t& written) override;
  HostError close(FileHandle handle) override;
  std::int64_t storedUpTo(FileHandle handle, std::int64_t offset) override;

 private:
  // The kind of file system of the last device a file was opened on: a
  // directory of projects is one device, and asking for each file would
  // add a system call to every open.
  struct LastDevice {
    bool known = false;
    std::uint64_t device = 0;
    unsigned long kind = 0;
  };

  HostError openRegularFile(const std::string& path, int flags,
                            FileHandle& handle, FileStatus& status,
                            bool forWriting);

  LastDevice lastDevice_;
};

// The host error of an errno value; a missing file and a missing
// directory on its path are told apart by `path`.
HostError hostErrorOf(int errorCode, const std::string* path = nullptr);

}  // namespace pwb
