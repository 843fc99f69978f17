#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/host.h"

namespace pwb {

// The host on Linux, macOS and the BSDs.
class PosixHost final : public Host {
 public:
  PosixHost(int argc, char** argv);
  ~PosixHost() override;

  std::vector<std::string> arguments() const override;
  std::optional<std::string> environment(const char* name) const override;

  HostError listDirectory(const std::string& path, const NameFilter& wanted,
                          std::vector<std::string>& names,
                          bool& found) override;
  HostError openForReading(const std::string& path,
                           FileHandle& handle) override;
  HostError openForWriting(const std::string& path,
                           FileHandle& handle) override;
  HostError status(FileHandle handle, FileStatus& status) override;
  HostError read(FileHandle handle, char* buffer, std::size_t size,
                 std::size_t& delivered) override;
  HostError seek(FileHandle handle, std::int64_t offset) override;
  HostError write(FileHandle handle, const char* data, std::size_t size,
                  std::size_t& written) override;
  HostError close(FileHandle handle) override;

  void addOutput(std::string_view bytes) override;
  HostError flushOutput() override;
  void writeError(std::string_view line) override;
  bool isTerminal(Stream stream) override;
  bool terminalSize(int& rows, int& columns) override;
  bool hasTerminalInput() override;
  bool beginRawInput() override;
  void endRawInput() override;
  void discardTypedAhead() override;
  std::size_t readInput(char* buffer, std::size_t size, int timeoutMs) override;
  bool returnInput(std::string_view bytes) override;

  void protectRun() override;
  void setTerminalRestore(std::string_view terminalRestore) override;

 private:
  std::vector<std::string> arguments_;
  // A seek is only noted, and the next write goes there with pwrite: a
  // rewritten line then costs one system call instead of two. A read
  // first moves the file pointer for real.
  std::map<FileHandle, std::int64_t> seekedTo_;
};

// The host error of an errno value; a missing file and a missing
// directory on its path are told apart by `path`.
HostError hostErrorOf(int errorCode, const std::string* path = nullptr);

}  // namespace pwb
