#include "common/host/posix_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "common/host/memory_exhaustion.h"
#include "common/host/posix_file_system.h"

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

void writeHeldOutput() {
  writeAllRaw(STDOUT_FILENO, heldOutput, static_cast<std::size_t>(heldLength));
  heldLength = 0;
}

// The restore bytes, and the input mode the run found.
void handTerminalBack() {
  if (restoreLength > 0)
    writeAllRaw(STDOUT_FILENO, restoreBytes,
                static_cast<std::size_t>(restoreLength));
  if (inputModeSaved && terminalInput >= 0)
    ::tcsetattr(terminalInput, TCSAFLUSH, &savedInputMode);
}

// Keys one at a time, unechoed, with no signal from the keyboard. The mode
// the terminal had is kept where a termination signal finds it.
bool enterKeyMode(int fd) {
  const bool savedHere = !inputModeSaved;
  if (savedHere) {
    struct termios mode;
    if (::tcgetattr(fd, &mode) != 0) return false;
    savedInputMode = mode;
    terminalInput = fd;
    inputModeSaved = 1;
  }
  struct termios keyMode = savedInputMode;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG | IEXTEN));
  keyMode.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &keyMode) == 0) return true;
  if (savedHere) inputModeSaved = 0;
  return false;
}

// Async-signal-safe: called from the handler, or by the writer of the held
// output once its write has returned.
void writeOutAndTerminate(int signalNumber) {
  sigset_t terminating;
  sigemptyset(&terminating);
  sigaddset(&terminating, SIGTERM);
  sigaddset(&terminating, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &terminating, nullptr);
  writeHeldOutput();
  handTerminalBack();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

// The failure report for memory that ran out beyond what an exception
// needs.
const char* outOfMemoryBytes = nullptr;
std::size_t outOfMemoryLength = 0;

extern "C" void onTerminationSignal(int signalNumber) {
  const int savedErrno = errno;
  if (writingHeldOutput) {
    deferredSignal = signalNumber;
  } else {
    writeOutAndTerminate(signalNumber);
  }
  errno = savedErrno;
}

// SIGTERM and SIGHUP write what is held, put the terminal back and end the
// process by the signal.
void handleTerminationSignals() {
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

// The key wait that ends a failure on a terminal, from system calls alone:
// what reads keys elsewhere may need memory. A run in the background does
// without, as it does without raw input.
void waitForKeyWithoutMemory() {
  const int fd = STDIN_FILENO;
  if (::isatty(fd) != 1 || ::isatty(STDOUT_FILENO) != 1 ||
      ::tcgetpgrp(fd) != ::getpgrp())
    return;
  static constexpr char prompt[] = "\r\nHit any key to return to system";
  writeAllRaw(STDOUT_FILENO, prompt, sizeof prompt - 1);
  if (!enterKeyMode(fd)) return;
  // As elsewhere: a key still bouncing from the command is no answer, and
  // the bytes of one cursor or function key are all taken.
  char key[64];
  struct pollfd ready = {fd, POLLIN, 0};
  if (::poll(&ready, 1, 200) > 0) (void)::read(fd, key, sizeof key);
  ::tcflush(fd, TCIFLUSH);
  ready.revents = 0;
  if (::poll(&ready, 1, -1) > 0 && ::read(fd, key, sizeof key) > 0 &&
      key[0] == '\x1b' && ::poll(&ready, 1, 50) > 0)
    (void)::read(fd, key, sizeof key);
  writeAllRaw(STDOUT_FILENO, "\r\n", 2);
}

[[noreturn]] void endWithoutMemory() {
  if (!endingForLackOfMemory()) std::abort();
  // Memory may run out before the run has taken charge of its signals.
  // They are taken as the run takes them: a reader gone or a size limit
  // only fails the report's write, the keyboard cannot interrupt, and a
  // termination signal puts the terminal back, from the key wait too.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t terminating;
  sigemptyset(&terminating);
  sigaddset(&terminating, SIGTERM);
  sigaddset(&terminating, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &terminating, nullptr);
  handleTerminationSignals();
  writeHeldOutput();
  writeAllRaw(STDOUT_FILENO, outOfMemoryBytes, outOfMemoryLength);
  ::sigprocmask(SIG_UNBLOCK, &terminating, nullptr);
  waitForKeyWithoutMemory();
  ::sigprocmask(SIG_BLOCK, &terminating, nullptr);
  handTerminalBack();
  ::_exit(255);
}

}  // namespace

void PosixConsole::endWithReportWhenMemoryRunsOut(std::string_view report) {
  outOfMemoryBytes = report.data();
  outOfMemoryLength = report.size();
  std::set_terminate(endWithoutMemory);
}

PosixConsole::PosixConsole(int argc, char** argv) {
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

PosixConsole::~PosixConsole() { endRawInput(); }

std::vector<std::string> PosixConsole::arguments() const { return arguments_; }

std::optional<std::string> PosixConsole::environment(const char* name) const {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

void PosixConsole::addOutput(std::string_view bytes) {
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

HostError PosixConsole::flushOutput() {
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

void PosixConsole::writeError(std::string_view line) {
  writeAllRaw(STDERR_FILENO, line.data(), line.size());
}

bool PosixConsole::isTerminal(Stream stream) {
  return ::isatty(stream == Stream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

bool PosixConsole::terminalSize(int& rows, int& columns) {
  struct winsize size;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
      size.ws_col == 0)
    return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool PosixConsole::hasTerminalInput() {
  if (terminalInput != -2) return terminalInput >= 0;
  terminalInput = -1;
  if (::isatty(STDIN_FILENO) == 1) {
    terminalInput = STDIN_FILENO;
  } else if (::isatty(STDOUT_FILENO) == 1 && ::tcgetsid(STDOUT_FILENO) != -1) {
    // Standard input is a file or a pipe (xargs, a pipeline), but standard
    // output is the controlling terminal, which can still answer.
    // The standard streams are open by now, so this takes no descriptor of
    // theirs.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) terminalInput = fd;
  }
  return terminalInput >= 0;
}

bool PosixConsole::beginRawInput() {
  if (inputModeSaved) return true;
  if (!hasTerminalInput()) return false;
  const int fd = terminalInput;
  // A run in the background would be stopped for touching the terminal's
  // mode; it does without.
  if (::tcgetpgrp(fd) != ::getpgrp()) return false;
  return enterKeyMode(fd);
}

void PosixConsole::endRawInput() {
  if (!inputModeSaved) return;
  ::tcsetattr(terminalInput, TCSANOW, &savedInputMode);
  inputModeSaved = 0;
}

void PosixConsole::discardTypedAhead() {
  if (hasTerminalInput()) ::tcflush(terminalInput, TCIFLUSH);
}

std::size_t PosixConsole::readInput(char* buffer, std::size_t size,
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

bool PosixConsole::returnInput(std::string_view bytes) {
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

void PosixConsole::protectRun() {
  // The keyboard cannot stop a run halfway through its rewrites, and a
  // closed pipe is a failed report write, which is ignored.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write is short or fails (disk full, 61)
  // instead of ending the process halfway through a run.
  ::signal(SIGXFSZ, SIG_IGN);
  handleTerminationSignals();
}

void PosixConsole::setTerminalRestore(std::string_view terminalRestore) {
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
