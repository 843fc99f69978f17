#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/host/posix_file_system.h"

namespace pwb::testing {

// The POSIX file system with, just before a file whose name ends in
// `target` is opened for writing, a second process let loose on it; the run
// goes on once that process has finished.
class InterferingFileSystem final : public FileSystem {
 public:
  InterferingFileSystem(std::string target, std::function<void()> interfere)
      : target_(std::move(target)), interfere_(std::move(interfere)) {}

  PathRules pathRules() const override { return real_.pathRules(); }
  HostError listDirectory(const std::string& path, const NameFilter& wanted,
                          NameList& names, bool& found) override {
    return real_.listDirectory(path, wanted, names, found);
  }
  HostError openForReading(const std::string& path, FileHandle& handle,
                           FileStatus& status) override {
    return real_.openForReading(path, handle, status);
  }
  HostError openForWriting(const std::string& path, FileHandle& handle,
                           FileStatus& status) override {
    const bool target = path.size() >= target_.size() &&
                        path.compare(path.size() - target_.size(),
                                     target_.size(), target_) == 0;
    if (target) inAnotherProcess();
    const HostError error = real_.openForWriting(path, handle, status);
    if (target && error == HostError::none) targetHandle_ = handle;
    return error;
  }
  HostError readAt(FileHandle handle, std::int64_t offset, char* buffer,
                   std::size_t size, std::size_t& delivered) override {
    return real_.readAt(handle, offset, buffer, size, delivered);
  }
  HostError writeAt(FileHandle handle, std::int64_t offset, const char* data,
                    std::size_t size, std::size_t& written) override {
    if (handle == targetHandle_) ++writesToTarget_;
    return real_.writeAt(handle, offset, data, size, written);
  }
  HostError close(FileHandle handle) override {
    if (handle == targetHandle_) targetHandle_ = -1;
    return real_.close(handle);
  }
  std::int64_t storedUpTo(FileHandle handle, std::int64_t offset) override {
    return real_.storedUpTo(handle, offset);
  }

  // The writes into the target once the second process had been at it.
  int writesToTarget() const { return writesToTarget_; }

 private:
  // Runs the interference in a child process and waits for it; false when
  // the child did not end well.
  void inAnotherProcess();

  PosixFileSystem real_;
  std::string target_;
  std::function<void()> interfere_;
  FileHandle targetHandle_ = -1;
  int writesToTarget_ = 0;
};

}  // namespace pwb::testing
