#pragma once

#include <cstdint>
#include <string>

#include "common/host/console.h"
#include "common/host/file_system.h"

namespace pwb::bench {

// A file system with one file, held in memory, and a console whose output
// only counts its bytes: what the micro-benchmarks measure is the tools'
// own work, not the system's.
class MemoryHost final : public FileSystem, public Console {
 public:
  explicit MemoryHost(std::string fileBytes) : bytes_(std::move(fileBytes)) {}

  std::uint64_t outputBytes() const { return written_ + held_; }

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
  std::int64_t storedUpTo(FileHandle, std::int64_t) override {
    return static_cast<std::int64_t>(bytes_.size());
  }

  std::vector<std::string> arguments() const override { return {}; }
  std::optional<std::string> environment(const char*) const override {
    return std::nullopt;
  }
  void writeError(std::string_view) override {}
  void protectRun() override {}
  HostError flushOutput() override {
    written_ += held_;
    held_ = 0;
    return HostError::none;
  }
  // Its output is no terminal, and has none behind it.
  bool isTerminal(Stream) override { return false; }
  Terminal* terminal() override { return nullptr; }
  ConsoleDisplay* display() override { return nullptr; }
  TerminalInput* input() override { return nullptr; }

 private:
  std::size_t holdOutput(std::string_view bytes) override {
    held_ += bytes.size();
    return held_;
  }

  std::string bytes_;
  std::uint64_t written_ = 0;
  std::size_t held_ = 0;
};

}  // namespace pwb::bench
