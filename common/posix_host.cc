#include "common/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace pwb {

namespace {

// What a termination signal must write and put back. Kept in plain
// globals, since a signal handler may touch nothing else.
constexpr std::size_t restoreCapacity = 256;
char restoreBytes[restoreCapacity];
volatile std::sig_atomic_t restoreLength = 0;
struct termios savedInputMode;
volatile std::sig_atomic_t inputModeSaved = 0;
// The descriptor the raw input calls read: standard input, the controlling
// terminal, or -1 for none; -2 until first asked.
volatile std::sig_atomic_t terminalInput = -2;

// Standard output held back for one write. A byte is stored before the
// length grows past it, so that the handler writes only whole bytes.
constexpr std::size_t heldCapacity = 65536;
char heldOutput[heldCapacity];
volatile std::sig_atomic_t heldLength = 0;
// While held output is being written, a termination signal only notes
// itself and the writer ends the process once its write has returned:
// the handler cannot tell how much of an interrupted write went out, and
// writing it again would repeat report bytes.
volatile std::sig_atomic_t writingHeldOutput = 0;
volatile std::sig_atomic_t deferredSignal = 0;

void writeAllRaw(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: called from the handler, or by the writer of the held
// output once its write has returned.
void writeOutAndTerminate(int signalNumber) {
  sigset_t terminating;
  sigemptyset(&terminating);
  sigaddset(&terminating, SIGTERM);
  sigaddset(&terminating, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &terminating, nullptr);
  writeAllRaw(STDOUT_FILENO, heldOutput, static_cast<std::size_t>(heldLength));
  heldLength = 0;
  if (restoreLength > 0)
    writeAllRaw(STDOUT_FILENO, restoreBytes,
                static_cast<std::size_t>(restoreLength));
  if (inputModeSaved && terminalInput >= 0)
    ::tcsetattr(terminalInput, TCSAFLUSH, &savedInputMode);
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

extern "C" void onTerminationSignal(int signalNumber) {
  const int savedErrno = errno;
  if (writingHeldOutput) {
    deferredSignal = signalNumber;
  } else {
    writeOutAndTerminate(signalNumber);
  }
  errno = savedErrno;
}

// A descriptor below 3 is a standard stream's, even when that stream was
// closed when the run started: a project file must never take one, or the
// report would be written into it.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

bool isMissingDirectoryOnPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

HostError openRegularFile(const std::string& path, int flags,
                          FileHandle& handle, bool needsWriteBit) {
  // Non-blocking, so that a FIFO put in a file's place cannot hang the
  // run; regular files ignore the flag.
  const int fd = aboveStandardStreams(
      ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd < 0) return hostErrorOf(errno, &path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return hostErrorOf(error);
  }
  // The DOS read-only attribute is a file without any write bit; root is
  // refused like everyone else.
  if (!S_ISREG(st.st_mode) || (needsWriteBit && (st.st_mode & 0222) == 0)) {
    ::close(fd);
    return HostError::accessDenied;
  }
  handle = fd;
  return HostError::none;
}

}  // namespace

HostError hostErrorOf(int errorCode, const std::string* path) {
  switch (errorCode) {
    case 0:
      return HostError::none;
    case ENOENT:
      return path && isMissingDirectoryOnPath(*path) ? HostError::pathNotFound
                                                     : HostError::fileNotFound;
    case ENOTDIR:
    case ELOOP:
      return HostError::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return HostError::accessDenied;
    case EROFS:
      return HostError::readOnlyFileSystem;
    case ETXTBSY:
    case EBUSY:
      return HostError::busy;
    case EMFILE:
    case ENFILE:
      return HostError::tooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return HostError::noSpace;
    case ENOMEM:
      return HostError::noMemory;
    case EIO:
      return HostError::ioError;
    case ENXIO:
    case ENODEV:
      return HostError::noDevice;
    case ENAMETOOLONG:
      return HostError::nameTooLong;
    default:
      return HostError::other;
  }
}

PosixHost::PosixHost(int argc, char** argv) {
  // A standard stream that was closed reads and writes nothing rather
  // than leaving its descriptor to the first file opened.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null =
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

PosixHost::~PosixHost() { endRawInput(); }

std::vector<std::string> PosixHost::arguments() const { return arguments_; }

std::optional<std::string> PosixHost::environment(const char* name) const {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

HostError PosixHost::listDirectory(const std::string& path,
                                   const NameFilter& wanted,
                                   std::vector<std::string>& names,
                                   bool& found) {
  found = true;
  DIR* directory = ::opendir(path.c_str());
  if (!directory) {
    const int error = errno;
    // A directory that is not there holds no project: an empty list.
    if (error == ENOENT || error == ENOTDIR) {
      found = false;
      return HostError::none;
    }
    return hostErrorOf(error);
  }
  const int directoryFd = ::dirfd(directory);
  HostError result = HostError::none;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(directory);
    if (!entry) {
      if (errno != 0) result = hostErrorOf(errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (!wanted(name)) continue;
    bool regular = false;
#ifdef DT_REG
    if (entry->d_type == DT_REG) {
      regular = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
#endif
    {
      struct stat st;
      if (::fstatat(directoryFd, entry->d_name, &st, 0) == 0) {
        regular = S_ISREG(st.st_mode);
      } else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        // A dangling link or a loop is simply no file; anything else means
        // the directory cannot be read as it stands.
        result = hostErrorOf(errno);
        break;
      }
    }
    if (regular) names.emplace_back(name);
  }
  ::closedir(directory);
  return result;
}

HostError PosixHost::openForReading(const std::string& path,
                                    FileHandle& handle) {
  return openRegularFile(path, O_RDONLY, handle, false);
}

HostError PosixHost::openForWriting(const std::string& path,
                                    FileHandle& handle) {
  return openRegularFile(path, O_RDWR, handle, true);
}

HostError PosixHost::status(FileHandle handle, FileStatus& status) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return hostErrorOf(errno);
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  status.size = static_cast<std::int64_t>(st.st_size);
#if defined(__APPLE__)
  const struct timespec& modified = st.st_mtimespec;
#else
  const struct timespec& modified = st.st_mtim;
#endif
  status.modifiedNanoseconds =
      static_cast<std::int64_t>(modified.tv_sec) * 1000000000 +
      modified.tv_nsec;
  return HostError::none;
}

HostError PosixHost::read(FileHandle handle, char* buffer, std::size_t size,
                          std::size_t& delivered) {
  delivered = 0;
  if (const auto seeked = seekedTo_.find(handle); seeked != seekedTo_.end()) {
    const auto offset = static_cast<off_t>(seeked->second);
    seekedTo_.erase(seeked);
    if (::lseek(handle, offset, SEEK_SET) < 0) return hostErrorOf(errno);
  }
  for (;;) {
    const ssize_t n = ::read(handle, buffer, size);
    if (n >= 0) {
      delivered = static_cast<std::size_t>(n);
      return HostError::none;
    }
    if (errno != EINTR) {
      delivered = 0;
      return hostErrorOf(errno);
    }
  }
}

HostError PosixHost::seek(FileHandle handle, std::int64_t offset) {
  if (offset < 0) return hostErrorOf(EINVAL);
  seekedTo_[handle] = offset;
  return HostError::none;
}

HostError PosixHost::write(FileHandle handle, const char* data,
                           std::size_t size, std::size_t& written) {
  written = 0;
  if (size == 0) return HostError::none;
  const auto seeked = seekedTo_.find(handle);
  for (;;) {
    const ssize_t n =
        seeked == seekedTo_.end()
            ? ::write(handle, data, size)
            : ::pwrite(handle, data, size, static_cast<off_t>(seeked->second));
    if (n > 0) {
      // Fewer bytes than given is the disk or the size limit saying no
      // more: the rest is not tried again.
      written = static_cast<std::size_t>(n);
      if (seeked != seekedTo_.end()) seeked->second += n;
      return HostError::none;
    }
    if (n == 0) return HostError::noSpace;
    if (errno != EINTR) return hostErrorOf(errno);
  }
}

HostError PosixHost::close(FileHandle handle) {
  seekedTo_.erase(handle);
  // After an interrupted close the descriptor is gone on Linux; trying
  // again could close another file.
  if (::close(handle) != 0 && errno != EINTR) return hostErrorOf(errno);
  return HostError::none;
}

void PosixHost::addOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    if (static_cast<std::size_t>(heldLength) == heldCapacity)
      (void)flushOutput();
    const auto held = static_cast<std::size_t>(heldLength);
    const std::size_t count = std::min(bytes.size(), heldCapacity - held);
    std::memcpy(heldOutput + held, bytes.data(), count);
    std::atomic_signal_fence(std::memory_order_release);
    heldLength = static_cast<std::sig_atomic_t>(held + count);
    bytes.remove_prefix(count);
  }
}

HostError PosixHost::flushOutput() {
  writingHeldOutput = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const auto length = static_cast<std::size_t>(heldLength);
  std::size_t done = 0;
  HostError result = HostError::none;
  while (done < length && !deferredSignal) {
    const ssize_t n = ::write(STDOUT_FILENO, heldOutput + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&ready, 1, 1000) <= 0) {
        result = HostError::ioError;
        break;
      }
    } else {
      result = n < 0 ? hostErrorOf(errno) : HostError::ioError;
      break;
    }
  }
  // What could not be written is dropped: a failed report write is
  // ignored, and a signal's end keeps what went out as the report's start.
  heldLength = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writingHeldOutput = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (deferredSignal) writeOutAndTerminate(deferredSignal);
  return result;
}

void PosixHost::writeError(std::string_view line) {
  writeAllRaw(STDERR_FILENO, line.data(), line.size());
}

bool PosixHost::isTerminal(Stream stream) {
  return ::isatty(stream == Stream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

bool PosixHost::terminalSize(int& rows, int& columns) {
  struct winsize size;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
      size.ws_col == 0)
    return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool PosixHost::hasTerminalInput() {
  if (terminalInput != -2) return terminalInput >= 0;
  terminalInput = -1;
  if (::isatty(STDIN_FILENO) == 1) {
    terminalInput = STDIN_FILENO;
  } else if (::isatty(STDOUT_FILENO) == 1 && ::tcgetsid(STDOUT_FILENO) != -1) {
    // Standard input is a file or a pipe (xargs, a pipeline), but standard
    // output is the controlling terminal, which can still answer.
    const int fd =
        aboveStandardStreams(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (fd >= 0) terminalInput = fd;
  }
  return terminalInput >= 0;
}

bool PosixHost::beginRawInput() {
  if (inputModeSaved) return true;
  if (!hasTerminalInput()) return false;
  const int fd = terminalInput;
  // A run in the background would be stopped for touching the terminal's
  // mode; it does without.
  if (::tcgetpgrp(fd) != ::getpgrp()) return false;
  struct termios mode;
  if (::tcgetattr(fd, &mode) != 0) return false;
  savedInputMode = mode;
  inputModeSaved = 1;
  mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
  mode.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
    inputModeSaved = 0;
    return false;
  }
  return true;
}

void PosixHost::endRawInput() {
  if (!inputModeSaved) return;
  ::tcsetattr(terminalInput, TCSANOW, &savedInputMode);
  inputModeSaved = 0;
}

void PosixHost::discardTypedAhead() {
  if (hasTerminalInput()) ::tcflush(terminalInput, TCIFLUSH);
}

std::size_t PosixHost::readInput(char* buffer, std::size_t size,
                                 int timeoutMs) {
  if (!hasTerminalInput()) return 0;
  struct pollfd ready = {terminalInput, POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&ready, 1, timeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || !(ready.revents & POLLIN)) return 0;
    const ssize_t n = ::read(terminalInput, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

bool PosixHost::returnInput(std::string_view bytes) {
#ifdef TIOCSTI
  if (!hasTerminalInput()) return bytes.empty();
  // Newer kernels may refuse this (legacy_tiocsti off); the bytes are then
  // lost, as they would be without it.
  for (const char byte : bytes)
    if (::ioctl(terminalInput, TIOCSTI, &byte) != 0) return false;
  return true;
#else
  return bytes.empty();
#endif
}

void PosixHost::protectRun() {
  // The keyboard cannot stop a run halfway through its rewrites, and a
  // closed pipe is a failed report write, which is ignored.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write is short or fails (disk full, 61)
  // instead of ending the process halfway through a run.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  // No SA_RESTART: a write of the report blocked on a full pipe returns,
  // so that the signal can end the run.
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

void PosixHost::setTerminalRestore(std::string_view terminalRestore) {
  // Blocked while the bytes change, so that the handler never writes half
  // an old and half a new sequence.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &blocked, &previous);
  const std::size_t length = std::min(terminalRestore.size(), restoreCapacity);
  std::memcpy(restoreBytes, terminalRestore.data(), length);
  restoreLength = static_cast<std::sig_atomic_t>(length);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace pwb
