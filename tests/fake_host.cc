/*
 * Plays the machine for a test: files, open handles, typed keys and output are kept in memory,
 * where the set-up methods fill them and the host calls read and change them. Entries are filed
 * under key(path), so spellings that the path rules treat as one name meet in one entry. The calls
 * named in HostCall pass through due() before doing their work; it counts and logs the call, runs
 * the test's hook and may hand back a fault to answer with. A handle holds its entry's key and not
 * the entry, so reads and writes see changes made since it was opened.
 */
#include "tests/fake_host.h"

#include <algorithm>
#include <cstring>
#include <ranges>
#include <stdexcept>

namespace pwb::testing {

const char* hostCallName(HostCall call) {
  switch (call) {
    case HostCall::listDirectory:
      return "listDirectory";
    case HostCall::openForReading:
      return "openForReading";
    case HostCall::openForWriting:
      return "openForWriting";
    case HostCall::readAt:
      return "readAt";
    case HostCall::writeAt:
      return "writeAt";
    case HostCall::close:
      return "close";
    case HostCall::flushOutput:
      return "flushOutput";
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new
  // HostCall without a name.
  return "unknown";
}

// The current directory has to exist from the start: open() looks for "." as the parent of a name
// without a slash and would otherwise answer pathNotFound.
FakeHost::FakeHost() { addDirectory("."); }

// Both separators become '/' whatever the path rules say, and trailing ones and a leading "./" are
// dropped, so ".\a//b/" ends as "a/b". A lone "/" survives, an empty path becomes "." and ".." is
// not resolved.
std::string FakeHost::normal(const std::string& path) {
  std::string result;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  while (result.rfind("./", 0) == 0 && result.size() > 2) result.erase(0, 2);
  return result.empty() ? "." : result;
}

std::string FakeHost::key(const std::string& path) const {
  std::string result = normal(path);
  // Only a to z are raised, by their distance of 32 in ASCII; other bytes must match exactly.
  if (rules_.caseInsensitiveNames)
    for (char& c : result)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return result;
}

// A drive exists once its directory was added: addDirectory("C:\") files it under "C:", and a path
// such as "C:\X.BAS" is checked by its first two characters. Without drive letters in the rules, a
// colon means nothing special.
bool FakeHost::onMissingDrive(const std::string& path) const {
  if (!rules_.driveLetters || path.size() < 2 || path[1] != ':') return false;
  const auto drive = entries_.find(key(path.substr(0, 2)));
  return drive == entries_.end() || drive->second.kind != Kind::directory;
}

void FakeHost::setArguments(std::vector<std::string> arguments) {
  arguments_ = std::move(arguments);
}

void FakeHost::addDirectory(const std::string& path) {
  Entry& entry = entries_[key(path)];
  entry.kind = Kind::directory;
  entry.spelled = path;
}

void FakeHost::addFile(const std::string& path, std::string bytes,
                       bool writable) {
  Entry& entry = entries_[key(path)];
  entry.spelled = path;
  entry.kind = Kind::regular;
  entry.bytes = std::move(bytes);
  entry.writable = writable;
  // The clock ticks before it is read, so with the default step the first file is stamped 1001 and
  // each later change gets a later time.
  entry.modified = ++clock_ * clockStep_;
  // Adding a path again gives it a new inode, so it appears as another file under the same name;
  // rewriteFile() keeps the inode.
  entry.inode = nextInode_++;
}

void FakeHost::addEntry(const std::string& path, Kind kind) {
  Entry& entry = entries_[key(path)];
  entry.spelled = path;
  entry.kind = kind;
  entry.inode = nextInode_++;
}

void FakeHost::removeFile(const std::string& path) {
  entries_.erase(key(path));
}

void FakeHost::rewriteFile(const std::string& path, std::string bytes) {
  // Throws std::out_of_range for a path that has no entry, so a mistyped name fails here instead
  // of creating a file.
  Entry& entry = entries_.at(key(path));
  entry.bytes = std::move(bytes);
  entry.modified = ++clock_ * clockStep_;
}

void FakeHost::setWritable(const std::string& path, bool writable) {
  // Only open() checks this, so a handle already open for writing can go on writing.
  entries_.at(key(path)).writable = writable;
}

void FakeHost::changeBytesUnseen(const std::string& path,
                                 const std::string& bytes) {
  Entry& entry = entries_.at(normal(path));
  entry.bytes.replace(0, bytes.size(), bytes);
}

void FakeHost::makeHole(const std::string& path, std::int64_t begin,
                        std::int64_t end) {
  Entry& entry = entries_.at(key(path));
  // A hole may reach past the end of the file, which then grows to hold it.
  if (entry.bytes.size() < static_cast<std::size_t>(end))
    entry.bytes.resize(static_cast<std::size_t>(end));
  std::fill(entry.bytes.begin() + begin, entry.bytes.begin() + end, '\0');
  entry.holes.emplace_back(begin, end);
  // storedUpTo() stops at the first hole that ends past its offset, which is the nearest one only
  // while the list is sorted.
  std::sort(entry.holes.begin(), entry.holes.end());
}

void FakeHost::setEnvironment(const std::string& name,
                              const std::string& value) {
  environment_[name] = value;
}

void FakeHost::setTerminals(bool input, bool output) {
  inputTerminal_ = input;
  outputTerminal_ = output;
}

void FakeHost::typeKeys(const std::string& keys) {
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void FakeHost::setTerminalSize(
    std::optional<std::pair<int, int>> rowsAndColumns) {
  terminalSize_ = rowsAndColumns;
}

void FakeHost::setCursorAnswer(std::string answer) {
  cursorAnswer_ = std::move(answer);
}

void FakeHost::addFault(Fault fault) { faults_.push_back(std::move(fault)); }

// The reference points into the entry: it shows later writes and must not be used after the file
// is removed.
const std::string& FakeHost::fileBytes(const std::string& path) const {
  const auto found = entries_.find(key(path));
  if (found == entries_.end()) throw std::out_of_range("no file " + path);
  return found->second.bytes;
}

std::int64_t FakeHost::modified(const std::string& path) const {
  const auto found = entries_.find(key(path));
  if (found == entries_.end()) throw std::out_of_range("no file " + path);
  return found->second.modified;
}

bool FakeHost::exists(const std::string& path) const {
  return entries_.contains(key(path));
}

int FakeHost::callCount(HostCall call) const {
  const auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second;
}

std::map<std::string, std::string> FakeHost::files() const {
  std::map<std::string, std::string> result;
  for (const auto& [path, entry] : entries_)
    if (entry.kind == Kind::regular)
      result[normal(entry.spelled)] = entry.bytes;
  return result;
}

const Fault* FakeHost::due(HostCall call, const std::string& path,
                           const Handle* open, std::int64_t offset,
                           std::string_view data) {
  // Counted and logged before the faults are looked at, so calls that fail appear in callCount()
  // and calls() too.
  ++calls_[call];
  // A handle keeps the mark it got when it was opened, even after the writer closes. Without a
  // handle, only an openForReading of a file that a writer has open now is marked.
  const bool rewriting =
      open ? open->rewriting
           : call == HostCall::openForReading && writerHasOpen(path);
  log_.push_back({call, path, rewriting, offset, std::string(data)});
  // Runs before the search for faults, so a fault added by the hook can hit this very call.
  if (beforeCall) beforeCall(call, path);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call) continue;
    if (!it->pathContains.empty() &&
        path.find(it->pathContains) == std::string::npos)
      continue;
    // Only calls matching in kind and path use up a skip: with 2, the first two pass and the third
    // fails. The search ends at the fault that fires, so faults after it in the list do not count
    // that call.
    if (it->skip-- > 0) continue;
    // Fires once; kept aside so that the caller can read it.
    static Fault fired;
    // Copied before erase() destroys the element. The pointer returned shows this fault only until
    // the next one fires.
    fired = *it;
    faults_.erase(it);
    return &fired;
  }
  return nullptr;
}

bool FakeHost::writerHasOpen(const std::string& name) const {
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& open) {
    return open.second.writing && open.second.path == name;
  });
}

// Null for a handle that is not open. The pointer survives other opens and closes, as std::map
// does not move its elements.
FakeHost::Handle* FakeHost::handle(FileHandle handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

std::vector<std::string> FakeHost::arguments() const { return arguments_; }

std::optional<std::string> FakeHost::environment(const char* name) const {
  const auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

HostError FakeHost::listDirectory(const std::string& path,
                                  const NameFilter& wanted, NameList& names,
                                  bool& found) {
  // Set ahead of the fault and drive checks, so that an error is not also reported as a missing
  // directory.
  found = true;
  const std::string directory = key(path);
  if (const Fault* fault = due(HostCall::listDirectory, directory))
    return fault->error;
  if (onMissingDrive(path)) return HostError::noDevice;
  const auto listed = entries_.find(directory);
  if (listed == entries_.end() || listed->second.kind != Kind::directory) {
    found = false;
    return HostError::none;
  }
  const std::string prefix = directory == "." ? "" : directory + "/";
  std::vector<std::string> spelledNames;
  for (const auto& [entryPath, entry] : entries_) {
    if (entryPath.size() <= prefix.size() ||
        entryPath.compare(0, prefix.size(), prefix) != 0)
      continue;
    // Keeps direct children only: the prefix "SRC/" takes "SRC/A.BAS" but not "SRC/SUB/B.BAS",
    // which has a further slash. For the current directory the prefix is empty, so its own entry
    // "." has to be left out by name.
    if (entryPath.find('/', prefix.size()) != std::string::npos ||
        entryPath.substr(prefix.size()) == ".")
      continue;
    // Shown as it was spelled when it was added.
    const std::string spelled = normal(entry.spelled);
    const std::string name = spelled.substr(spelled.find_last_of('/') + 1);
    if (entry.kind != Kind::regular || !wanted(name)) continue;
    spelledNames.push_back(name);
  }
  // A real directory gives no order; neither does this one.
  for (const std::string& name : std::ranges::reverse_view(spelledNames))
    names.add(name);
  return HostError::none;
}

// Opens only what is there: opening for writing neither creates a file nor empties it.
HostError FakeHost::open(const std::string& path, bool writing,
                         FileHandle& result, FileStatus& status) {
  if (onMissingDrive(path)) return HostError::noDevice;
  const std::string name = key(path);
  const auto found = entries_.find(name);
  // A dangling link counts as missing. For a missing "SRC/A.BAS" the answer is fileNotFound when
  // "SRC" is a directory and pathNotFound when it is not.
  if (found == entries_.end() || found->second.kind == Kind::danglingLink) {
    const auto slash = name.find_last_of('/');
    const std::string parent =
        slash == std::string::npos ? "." : name.substr(0, slash);
    const auto directory = entries_.find(parent);
    if (directory == entries_.end() ||
        directory->second.kind != Kind::directory)
      return HostError::pathNotFound;
    return HostError::fileNotFound;
  }
  if (found->second.kind != Kind::regular) return HostError::accessDenied;
  if (writing && !found->second.writable) return HostError::accessDenied;
  result = nextHandle_++;
  handles_[result] = Handle{name, writing, writing || writerHasOpen(name)};
  status.device = 1;
  status.fileId = found->second.inode;
  status.size = static_cast<std::int64_t>(found->second.bytes.size());
  status.modifiedNanoseconds = found->second.modified;
  // The limit is one millisecond in nanoseconds: a step of two seconds is coarse, the default step
  // of one is not.
  status.coarseClock = clockStep_ >= 1'000'000;
  status.readsApart = readsApart_;
  return HostError::none;
}

HostError FakeHost::openForReading(const std::string& path, FileHandle& handle,
                                   FileStatus& status) {
  if (const Fault* fault = due(HostCall::openForReading, key(path)))
    return fault->error;
  return open(path, false, handle, status);
}

HostError FakeHost::openForWriting(const std::string& path, FileHandle& handle,
                                   FileStatus& status) {
  if (const Fault* fault = due(HostCall::openForWriting, key(path)))
    return fault->error;
  return open(path, true, handle, status);
}

HostError FakeHost::readAt(FileHandle handle, std::int64_t offset, char* buffer,
                           std::size_t size, std::size_t& delivered) {
  delivered = 0;
  Handle* open = this->handle(handle);
  if (const Fault* fault =
          due(HostCall::readAt, open ? open->path : "", open, offset))
    return fault->error;
  if (!open || offset < 0) return HostError::other;
  // Notes the size asked for, not the size delivered, and leaves out calls stopped by a fault or a
  // bad handle.
  readSizes_.push_back(size);
  const auto found = entries_.find(open->path);
  if (found == entries_.end()) return HostError::ioError;
  const std::string& bytes = found->second.bytes;
  // At or past the end nothing is delivered and no error is given. Otherwise the smallest limit
  // wins: 4 bytes asked for at offset 8 of a 10-byte file give 2.
  if (offset < static_cast<std::int64_t>(bytes.size())) {
    delivered = std::min(
        {size, readLimit_, bytes.size() - static_cast<std::size_t>(offset)});
    std::memcpy(buffer, bytes.data() + offset, delivered);
  }
  return HostError::none;
}

HostError FakeHost::writeAt(FileHandle handle, std::int64_t offset,
                            const char* data, std::size_t size,
                            std::size_t& written) {
  written = 0;
  Handle* open = this->handle(handle);
  // The log receives all the bytes offered, even if fewer are stored.
  const Fault* fault = due(HostCall::writeAt, open ? open->path : "", open,
                           offset, std::string_view(data, size));
  // A fault with `shortWrite` carries on to store its part; a plain one ends the call here.
  if (fault && !fault->shortWrite) return fault->error;
  if (!open || !open->writing) return HostError::accessDenied;
  if (offset < 0) return HostError::other;
  const std::size_t wanted =
      fault && fault->shortWrite ? std::min(size, *fault->shortWrite) : size;
  Entry& entry = entries_[open->path];
  const auto start = static_cast<std::size_t>(offset);
  std::size_t count = wanted;
  if (diskFull_) {
    // Up to the first byte that would have to be stored anew.
    std::int64_t stored =
        std::min(offset + static_cast<std::int64_t>(count),
                 static_cast<std::int64_t>(entry.bytes.size()));
    // Stops at the first hole the write would touch. In a 10-byte file with hole [4, 6), 6 bytes
    // at offset 2 could reach 8 but stop at 4, so 2 are written; at offset 5 none are.
    for (const auto& [begin, end] : entry.holes)
      if (end > offset && begin < stored)
        stored = std::min(stored, std::max(begin, offset));
    count =
        static_cast<std::size_t>(std::max<std::int64_t>(stored - offset, 0));
    // Only a write that stores nothing is an error; a partial one succeeds with a smaller
    // `written`, which the caller has to check.
    if (count == 0 && wanted > 0) return HostError::noSpace;
  }
  // What is written is stored from now on.
  std::vector<std::pair<std::int64_t, std::int64_t>> holes;
  const std::int64_t writtenEnd = offset + static_cast<std::int64_t>(count);
  // Keeps what sticks out of each hole on either side of the write: 2 bytes at offset 6 turn [4,
  // 10) into [4, 6) and [8, 10).
  for (const auto& [begin, end] : entry.holes) {
    if (begin < offset) holes.emplace_back(begin, std::min(end, offset));
    if (end > writtenEnd) holes.emplace_back(std::max(begin, writtenEnd), end);
  }
  entry.holes = std::move(holes);
  // A write beyond the end fills the gap with NULs that count as stored, since no hole is recorded
  // for them.
  if (entry.bytes.size() < start + count)
    entry.bytes.resize(start + count, '\0');
  std::memcpy(entry.bytes.data() + start, data, count);
  entry.modified = ++clock_ * clockStep_;
  written = count;
  return HostError::none;
}

HostError FakeHost::close(FileHandle handle) {
  Handle* open = this->handle(handle);
  // Has to run before the handle is erased, because it reads the path and the rewrite mark through
  // `open`.
  const Fault* fault = due(HostCall::close, open ? open->path : "", open);
  // The handle is gone whatever close answers, as on POSIX.
  handles_.erase(handle);
  if (fault) return fault->error;
  return open ? HostError::none : HostError::other;
}

// Gives the end of the stored bytes that start at `offset`, or `offset` itself inside a hole, at
// or past the end, or when the file is not there. With 10 bytes and hole [4, 6), offset 0 gives 4,
// 5 gives 5 and 6 gives 10.
std::int64_t FakeHost::storedUpTo(FileHandle handle, std::int64_t offset) {
  Handle* open = this->handle(handle);
  if (!open) return offset;
  const auto found = entries_.find(open->path);
  if (found == entries_.end()) return offset;
  const auto size = static_cast<std::int64_t>(found->second.bytes.size());
  if (offset >= size) return offset;
  for (const auto& [begin, end] : found->second.holes)
    if (end > offset) return std::max(begin, offset);
  return size;
}

std::size_t FakeHost::holdOutput(std::string_view bytes) {
  held_.append(bytes);
  // The total now held, not just what this call added.
  return held_.size();
}

HostError FakeHost::flushOutput() {
  // Held bytes that fail to go out are dropped, as the real host drops
  // them.
  const std::string bytes = std::move(held_);
  held_.clear();
  if (const Fault* fault = due(HostCall::flushOutput, "", nullptr, 0, bytes))
    return fault->error;
  output_.append(bytes);
  // ESC [ 6 n asks a terminal for its cursor place. The answer is queued once per flush however
  // many requests it holds, and a request split across two flushes goes unnoticed.
  if (bytes.find("\x1b[6n") != std::string::npos)
    answers_.insert(answers_.end(), cursorAnswer_.begin(), cursorAnswer_.end());
  return HostError::none;
}

void FakeHost::writeError(std::string_view line) { errorOutput_.append(line); }

Terminal* FakeHost::terminal() { return outputTerminal_ ? this : nullptr; }

TerminalInput* FakeHost::input() {
  // An explicit setTerminalInput() wins over the default in either direction.
  return terminalInput_.value_or(inputTerminal_) ? this : nullptr;
}

bool FakeHost::isTerminal(Stream stream) {
  return stream == Stream::input ? inputTerminal_ : outputTerminal_;
}

bool FakeHost::size(int& rows, int& columns) {
  if (!outputTerminal_ || !terminalSize_) return false;
  rows = terminalSize_->first;
  columns = terminalSize_->second;
  return true;
}

bool FakeHost::beginRawInput() {
  raw_ = true;
  return true;
}

void FakeHost::endRawInput() { raw_ = false; }

// Leaves the queue alone, because typeKeys() fills it ahead of time and the keys would be lost
// before readInput() could give them.
void FakeHost::discardTypedAhead() {}

std::size_t FakeHost::readInput(char* buffer, std::size_t size, int timeoutMs) {
  // The terminal's answer is there at once, ahead of any key.
  if (!answers_.empty()) {
    // Whatever the timeout, answers are given first and never mixed with keys in one read.
    std::size_t count = 0;
    while (count < size && !answers_.empty()) {
      buffer[count++] = answers_.front();
      answers_.pop_front();
    }
    return count;
  }
  // Keys typed before the wait are the test's answer: the pause before the
  // wait (a longer timed read) must not eat them, while the short reads
  // for the rest of a key's sequence do take them.
  if (keys_.empty()) return 0;
  if (timeoutMs > 100) return 0;
  // A wait without limit (negative timeout) takes one key, a short read all that fit: of ESC [ A,
  // the wait returns ESC and a read of 50 ms returns "[A". With no keys left the call returns 0 at
  // once and never blocks.
  std::size_t count = 0;
  while (count < size && !keys_.empty()) {
    buffer[count++] = keys_.front();
    keys_.pop_front();
    if (timeoutMs < 0) break;
  }
  return count;
}

void FakeHost::protectRun() { protected_ = true; }

// The bytes are only recorded for returnedInput(); they do not go back into the key queue.
bool FakeHost::returnInput(std::string_view bytes) {
  returned_.append(bytes);
  return true;
}

void FakeHost::setRestore(std::string_view terminalRestore) {
  restore_ = terminalRestore;
}

}  // namespace pwb::testing
