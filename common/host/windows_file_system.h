#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/host/file_system.h"

namespace pwb {

// The file system on Windows, through the system's wide calls: names are
// UTF-8 here and UTF-16 there, paths are made absolute and opened in their
// long (\\?\) form, so that neither a deep project nor a name outside the
// code page is out of reach.
class WindowsFileSystem final : public FileSystem {
 public:
  // Critical errors (a drive not ready, a disk that cannot be read) come
  // back as error codes from here on, never as a system dialog.
  WindowsFileSystem();

  PathRules pathRules() const override { return windowsPathRules; }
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

  // Whether the last volume a file was opened on times changes finely: a
  // directory of projects is one volume, and asking for each file would
  // add a call to every open.
  struct LastVolume {
    bool known = false;
    std::uint64_t serialNumber = 0;
    bool fineClock = false;
  };

 private:
  LastVolume lastVolume_;
};

// The host error of a Windows error code. Codes below 90 are DOS's own
// extended errors and keep DOS's meaning.
HostError windowsHostError(std::uint32_t errorCode);

// The path the wide calls are given for a path text: absolute, in its long
// form. A drive letter with no drive behind it is noDevice, a component
// longer than a name can be nameTooLong.
HostError systemPath(const std::string& path, std::wstring& wide);

}  // namespace pwb
