#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host_error.h"

namespace pwb {

using FileHandle = int;

// What the rewrite needs to know that it is still looking at the file it
// scanned.
struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;

  friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

enum class Stream { input, output };

// Everything the tools ask of the operating system. The runs and the
// report writer see the machine only through this, so that tests can swap
// in a double that fails any call on demand.
class Host {
 public:
  using NameFilter = std::function<bool(std::string_view name)>;

  virtual ~Host() = default;

  // The program's arguments, without the program name.
  virtual std::vector<std::string> arguments() const = 0;
  virtual std::optional<std::string> environment(const char* name) const = 0;

  // Names of the regular files (links count as what they point to) of a
  // directory that `wanted` accepts, in no particular order. A directory
  // that is missing, or a path through a non-directory, gives none and no
  // error, and `found` false.
  virtual HostError listDirectory(const std::string& path,
                                  const NameFilter& wanted,
                                  std::vector<std::string>& names,
                                  bool& found) = 0;

  virtual HostError openForReading(const std::string& path,
                                   FileHandle& handle) = 0;
  // Read and write, never creating or truncating. A file without any write
  // permission bit is refused as access denied, whoever runs.
  virtual HostError openForWriting(const std::string& path,
                                   FileHandle& handle) = 0;
  virtual HostError status(FileHandle handle, FileStatus& status) = 0;
  virtual HostError read(FileHandle handle, char* buffer, std::size_t size,
                         std::size_t& delivered) = 0;
  virtual HostError seek(FileHandle handle, std::int64_t offset) = 0;
  // One attempt: it may write fewer bytes than given without an error (the
  // disk is full, or the file may grow no further), and is never repeated
  // for the rest.
  virtual HostError write(FileHandle handle, const char* data, std::size_t size,
                          std::size_t& written) = 0;
  virtual HostError close(FileHandle handle) = 0;

  // Standard output as a byte stream. Bytes are held until flushOutput, so
  // that they go out in few writes; a termination signal writes out what
  // is held before the process ends, so that a killed run leaves its
  // report. Failures are the caller's to ignore.
  virtual void addOutput(std::string_view bytes) = 0;
  virtual HostError flushOutput() = 0;
  // A line on standard error, for notes beside the report.
  virtual void writeError(std::string_view line) = 0;
  virtual bool isTerminal(Stream stream) = 0;
  // Rows and columns of the terminal on standard output, when it says.
  virtual bool terminalSize(int& rows, int& columns) = 0;
  // Whether the terminal on standard output can be read from: standard
  // input when it is a terminal, otherwise the controlling terminal when
  // it is the one standard output shows. The raw input calls below read
  // that terminal.
  virtual bool hasTerminalInput() = 0;
  // Terminal input without echo or line editing, until endRawInput.
  virtual bool beginRawInput() = 0;
  virtual void endRawInput() = 0;
  virtual void discardTypedAhead() = 0;
  // Up to `size` bytes of terminal input, waiting at most `timeoutMs`
  // (negative: without limit). Returns how many arrived.
  virtual std::size_t readInput(char* buffer, std::size_t size,
                                int timeoutMs) = 0;
  // Puts bytes read from the terminal back into its input, for whoever
  // reads next (the shell, after the run). False where the system forbids.
  virtual bool returnInput(std::string_view bytes) = 0;

  // Keyboard interrupts, broken pipes and the file size limit's signal are
  // ignored from here on; a termination signal first writes the held
  // output and `terminalRestore` to standard output and puts the input
  // mode back.
  virtual void protectRun() = 0;
  virtual void setTerminalRestore(std::string_view terminalRestore) = 0;
};

}  // namespace pwb
