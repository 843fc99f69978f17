#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/host_error.h"
#include "common/host/name_list.h"
#include "common/host/path_rules.h"

namespace pwb {

// An open file, as the host names it.
using FileHandle = std::intptr_t;

// What a rewrite needs to know that it is still looking at the file it
// scanned: which file it is (device and inode, or volume serial number and
// file index), its size and its modification time.
struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t fileId = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  // The file system keeps times so coarsely (FAT's two seconds) that a
  // change of the same size soon after another may leave all of this as it
  // was: only the bytes themselves can show it.
  bool coarseClock = false;
  // A file being rewritten is read back through a descriptor of its own:
  // some drivers (FUSE's fusefat) misplace a write that follows a read on
  // the same descriptor.
  bool readsApart = false;

  friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

// The files and directories of the machine. The tools see them only
// through this, so that tests can swap in a double that fails any call on
// demand.
class FileSystem {
 public:
  using NameFilter = std::function<bool(std::string_view name)>;

  virtual ~FileSystem() = default;

  // How this host's paths and names behave.
  virtual PathRules pathRules() const = 0;

  // Names of the regular files of a directory that `wanted` accepts, in no
  // particular order. A directory that is missing, or a path through a
  // non-directory, gives none, no error and `found` false.
  virtual HostError listDirectory(const std::string& path,
                                  const NameFilter& wanted, NameList& names,
                                  bool& found) = 0;

  // A regular file, with its status as it was opened.
  virtual HostError openForReading(const std::string& path, FileHandle& handle,
                                   FileStatus& status) = 0;
  // Read and write, never creating or truncating. A read-only file is
  // refused as access denied, whoever runs.
  virtual HostError openForWriting(const std::string& path, FileHandle& handle,
                                   FileStatus& status) = 0;
  // Up to `size` bytes from `offset`; none at the end of the file.
  virtual HostError readAt(FileHandle handle, std::int64_t offset, char* buffer,
                           std::size_t size, std::size_t& delivered) = 0;
  // One attempt: it may write fewer bytes than given without an error (the
  // disk is full, or the file may grow no further), and is never repeated
  // for the rest.
  virtual HostError writeAt(FileHandle handle, std::int64_t offset,
                            const char* data, std::size_t size,
                            std::size_t& written) = 0;
  virtual HostError close(FileHandle handle) = 0;
  // How far from `offset` on the bytes of the file are all stored: where
  // the first hole of a sparse file at or after it begins (bytes the file
  // system has not stored, which writing would have to allocate), or the
  // file's end where there is none. `offset` itself where the system cannot
  // tell, so that the caller assumes a hole.
  virtual std::int64_t storedUpTo(FileHandle handle, std::int64_t offset) = 0;
};

}  // namespace pwb
