#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/host/console.h"
#include "common/host/file_system.h"
#include "common/host/path_rules.h"
#include "common/host/terminal.h"
#include "common/host/terminal_input.h"

namespace pwb::testing {

// The host calls that a fault can be aimed at.
enum class HostCall {
  listDirectory,
  openForReading,
  openForWriting,
  readAt,
  writeAt,
  close,
  flushOutput,
};

const char* hostCallName(HostCall call);

// The calls that work on files and directories, and every error a host
// can give: what fault injection goes through.
inline constexpr HostCall fileHostCalls[] = {
    HostCall::listDirectory, HostCall::openForReading, HostCall::openForWriting,
    HostCall::readAt,        HostCall::writeAt,        HostCall::close,
};

inline constexpr HostError allHostErrors[] = {
    HostError::fileNotFound,  HostError::pathNotFound,
    HostError::accessDenied,  HostError::readOnlyFileSystem,
    HostError::busy,          HostError::tooManyOpenFiles,
    HostError::noSpace,       HostError::noMemory,
    HostError::ioError,       HostError::noDevice,
    HostError::nameTooLong,   HostError::writeProtected,
    HostError::driveNotReady, HostError::unknownDiskFormat,
    HostError::writeFault,    HostError::diskFailure,
    HostError::fileTooLarge,  HostError::other,
};

// A write that found no room, which a combined write takes as a reason to
// write its lines one at a time.
constexpr bool wantsRoom(HostError error) {
  return error == HostError::noSpace || error == HostError::fileTooLarge;
}

// Makes the `skip`+1-th matching call fail; a write fault with
// `shortWrite` set writes that many bytes and reports no error, as a full
// disk does.
struct Fault {
  HostCall call;
  HostError error = HostError::ioError;
  int skip = 0;
  std::string pathContains;
  std::optional<std::size_t> shortWrite;
};

// One host call as the double saw it, for tests that replay a run call by
// call.
struct CallRecord {
  HostCall call;
  std::string path;  // the file a handle call works on
  // The call belongs to a rewrite: its handle was opened for writing, or
  // for reading while a writer had the file open (its read-back).
  bool writer = false;
  std::int64_t offset = 0;  // where a read or write starts
  std::string data;         // the bytes a write was given
};

// An in-memory file system and console, for driving whole runs in tests.
class FakeHost final : public FileSystem,
                       public Console,
                       public Terminal,
                       public TerminalInput {
 public:
  enum class Kind { regular, directory, fifo, danglingLink };
  struct Entry {
    Kind kind = Kind::regular;
    std::string bytes;
    bool writable = true;
    std::int64_t modified = 0;
    std::uint64_t inode = 0;
    std::string spelled;  // the path as it was added
    // Ranges [first, second) the file system has not stored: they read as
    // NULs, in order and apart.
    std::vector<std::pair<std::int64_t, std::int64_t>> holes;
  };

  FakeHost();

  // Setting up the machine. The path rules come first: they decide which
  // paths name the same entry.
  void setPathRules(const PathRules& rules) { rules_ = rules; }
  void setArguments(std::vector<std::string> arguments);
  void addDirectory(const std::string& path);
  void addFile(const std::string& path, std::string bytes,
               bool writable = true);
  void addEntry(const std::string& path, Kind kind);
  void removeFile(const std::string& path);
  // New bytes for a file that stays the same file (the same inode), its
  // size and time following, as a program that writes it in place leaves
  // it.
  void rewriteFile(const std::string& path, std::string bytes);
  // The file's write permission given or taken, nothing else changed.
  void setWritable(const std::string& path, bool writable);
  // New bytes of the same length for a file, its status left as it was:
  // a change that no status shows, as a program that puts the time back
  // makes.
  void changeBytesUnseen(const std::string& path, const std::string& bytes);
  // Bytes [begin, end) of a file become a hole of a sparse file: NULs that
  // are not stored.
  void makeHole(const std::string& path, std::int64_t begin, std::int64_t end);
  // A full disk: a write stores nothing new, neither in a hole nor past a
  // file's end; it writes the bytes before the first such byte and stops.
  void setDiskFull(bool full) { diskFull_ = full; }
  // How far the file clock moves with each change, in nanoseconds: two
  // seconds on FAT. By default one.
  void setClockStep(std::int64_t nanoseconds) { clockStep_ = nanoseconds; }
  // Whether files are to be read back apart while they are rewritten, as
  // a FUSE file system asks.
  void setReadsApart(bool apart) { readsApart_ = apart; }
  void setEnvironment(const std::string& name, const std::string& value);
  void setTerminals(bool input, bool output);
  // Whether the terminal on standard output can be read; by default when
  // standard input is a terminal.
  void setTerminalInput(bool readable) { terminalInput_ = readable; }
  void typeKeys(const std::string& keys);
  // The terminal's size; without one it does not say.
  void setTerminalSize(std::optional<std::pair<int, int>> rowsAndColumns);
  // Standard output as a console of cells: `display` stands for it.
  void setDisplay(ConsoleDisplay* display) { display_ = display; }
  // What the terminal sends back when asked for its cursor place.
  void setCursorAnswer(std::string answer);
  void addFault(Fault fault);
  // Reads deliver at most this many bytes, as a slow device might.
  void setReadLimit(std::size_t limit) { readLimit_ = limit; }
  // Called before each host call with its path (empty when it has none).
  std::function<void(HostCall, const std::string& path)> beforeCall;

  // Reading back what a run did.
  // What reached standard output; bytes still held are not in it.
  const std::string& output() const { return output_; }
  const std::string& errorOutput() const { return errorOutput_; }
  const std::string& fileBytes(const std::string& path) const;
  std::int64_t modified(const std::string& path) const;
  bool exists(const std::string& path) const;
  int callCount(HostCall call) const;
  // Every call in order, flushOutput included.
  const std::vector<CallRecord>& calls() const { return log_; }
  // The bytes of every regular file, by normalised path as spelled.
  std::map<std::string, std::string> files() const;
  const std::vector<std::size_t>& readSizes() const { return readSizes_; }
  int openHandles() const { return static_cast<int>(handles_.size()); }
  bool rawInputActive() const { return raw_; }
  bool protectedRun() const { return protected_; }
  std::string unreadKeys() const { return {keys_.begin(), keys_.end()}; }
  const std::string& returnedInput() const { return returned_; }
  const std::string& terminalRestore() const { return restore_; }

  // FileSystem.
  PathRules pathRules() const override { return rules_; }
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

  // Console.
  std::vector<std::string> arguments() const override;
  std::optional<std::string> environment(const char* name) const override;
  void writeError(std::string_view line) override;
  void protectRun() override;
  HostError flushOutput() override;
  bool isTerminal(Stream stream) override;
  // The double itself is the terminal and its keyboard, where set up so.
  Terminal* terminal() override;
  ConsoleDisplay* display() override { return display_; }
  TerminalInput* input() override;

  // Terminal.
  bool size(int& rows, int& columns) override;
  void setRestore(std::string_view terminalRestore) override;
  bool returnInput(std::string_view bytes) override;

  // TerminalInput.
  void discardTypedAhead() override;
  std::size_t readInput(char* buffer, std::size_t size, int timeoutMs) override;

 private:
  std::size_t holdOutput(std::string_view bytes) override;

  struct Handle {
    std::string path;
    bool writing = false;
    bool rewriting = false;  // writing, or reading back for a writer
  };
  // Whether a writer has the entry `name` open.
  bool writerHasOpen(const std::string& name) const;

  bool beginRawInput() override;
  void endRawInput() override;

  // A path with one kind of separator and none doubled or trailing.
  static std::string normal(const std::string& path);
  // The entry a path names: its normal form, letters raised where names
  // ignore case.
  std::string key(const std::string& path) const;
  // A path that begins with a drive no directory entry stands for.
  bool onMissingDrive(const std::string& path) const;
  // The fault for this call, if one is due; counts the call.
  const Fault* due(HostCall call, const std::string& path,
                   const Handle* open = nullptr, std::int64_t offset = 0,
                   std::string_view data = {});
  HostError open(const std::string& path, bool writing, FileHandle& result,
                 FileStatus& status);
  Handle* handle(FileHandle handle);

  PathRules rules_ = posixPathRules;
  std::vector<std::string> arguments_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::string> environment_;
  std::map<FileHandle, Handle> handles_;
  std::vector<Fault> faults_;
  std::map<HostCall, int> calls_;
  std::vector<CallRecord> log_;
  std::vector<std::size_t> readSizes_;
  std::string output_;
  std::string held_;
  std::string errorOutput_;
  std::optional<bool> terminalInput_;
  std::deque<char> keys_;
  std::string cursorAnswer_;
  std::deque<char> answers_;
  std::string returned_;
  std::string restore_;
  std::optional<std::pair<int, int>> terminalSize_ = std::pair{25, 80};
  ConsoleDisplay* display_ = nullptr;
  std::size_t readLimit_ = SIZE_MAX;
  FileHandle nextHandle_ = 3;
  std::int64_t clock_ = 1000;
  std::uint64_t nextInode_ = 1;
  bool inputTerminal_ = false;
  bool outputTerminal_ = false;
  bool raw_ = false;
  bool protected_ = false;
  bool diskFull_ = false;
  std::int64_t clockStep_ = 1;
  bool readsApart_ = false;
};

}  // namespace pwb::testing
