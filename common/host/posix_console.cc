#include "common/host/posix_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "common/host/key_wait.h"
#include "common/host/memory_exhaustion.h"
#include "common/host/posix_file_system.h"

namespace pwb {

namespace {

// What a termination signal must write and put back. Kept in plain
// globals, since a signal handler may touch nothing else. Two slots: the
// handler writes the one marked current, and a new restore is made in the
// other before it is marked, so that the handler never finds half a
// sequence and setting one costs no system call, once for every change of
// the screen.
constexpr std::size_t restoreCapacity = 256;
char restoreBytes[2][restoreCapacity];
volatile std::sig_atomic_t restoreLengths[2] = {0, 0};
volatile std::sig_atomic_t restoreSlot = 0;
struct termios savedInputMode;
volatile std::sig_atomic_t inputModeSaved = 0;
// The descriptor the raw input calls read: standard input, the controlling
// terminal, or -1 for none; -2 until asked.
volatile std::sig_atomic_t terminalInput = -2;

// Standard output held back for one write: the report's one buffer. A
// byte is stored before the length grows past it, so that the handler
// writes only whole bytes. Room for a batch and the piece of output that
// completes it; a piece larger than that goes out in parts.
constexpr std::size_t heldCapacity = 8 * Console::outputBatch;
char heldOutput[heldCapacity];
volatile std::sig_atomic_t heldLength = 0;
// While held output is being written, a termination signal only notes
// itself and the writer ends the process once its write has returned:
// the handler cannot tell how much of an interrupted write went out, and
// writing it again would repeat report bytes.
volatile std::sig_atomic_t writingHeldOutput = 0;
volatile std::sig_atomic_t deferredSignal = 0;

// How long a termination signal's end waits, in all, for a reader that
// takes nothing: `timeout` and service managers must see the process go.
constexpr time_t endingWaitSeconds = 1;
// A signal noted while the writer was about to start a write that may
// block is brought to its notice by alarms this often.
constexpr long noticeIntervalMicroseconds = 10000;

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

struct timespec monotonicNow() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

struct timespec endingDeadline() {
  struct timespec deadline = monotonicNow();
  deadline.tv_sec += endingWaitSeconds;
  return deadline;
}

// Microseconds left until `deadline`; 0 once it has passed.
long long microsecondsUntil(const struct timespec& deadline) {
  const struct timespec now = monotonicNow();
  const long long left =
      (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000LL +
      (deadline.tv_nsec - now.tv_nsec) / 1000;
  return left > 0 ? left : 0;
}

void setAlarm(long long firstMicroseconds, long intervalMicroseconds) {
  struct itimerval timer;
  timer.it_value.tv_sec = static_cast<time_t>(firstMicroseconds / 1000000);
  timer.it_value.tv_usec =
      static_cast<suseconds_t>(firstMicroseconds % 1000000);
  timer.it_interval.tv_sec = 0;
  timer.it_interval.tv_usec = static_cast<suseconds_t>(intervalMicroseconds);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

extern "C" void onAlarm(int /*signalNumber*/) {}

// An alarm only interrupts the call it lands in: no SA_RESTART. It is let
// through even where whoever started the run left it blocked.
void interruptCallsOnAlarm() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onAlarm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
}

// Writes everything on the normal path: a descriptor that is full
// (EAGAIN, left non-blocking by whoever started the run) is waited for
// without limit, and a failed write is given up.
void writeAllWaiting(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && wouldBlock(errno)) {
      struct pollfd ready = {fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
      continue;
    }
    return;
  }
}

// Writes as much as a reader takes before `deadline`, from the handler or
// with termination signals blocked. Never waits past the deadline: after
// POLLOUT a write of at most PIPE_BUF bytes fits into a pipe, and an alarm
// cuts short a write to a terminal that has less room than that.
void writeBefore(int fd, const char* bytes, std::size_t size,
                 const struct timespec& deadline) {
  while (size > 0) {
    const long long left = microsecondsUntil(deadline);
    if (left == 0) return;
    struct pollfd ready = {fd, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>((left + 999) / 1000));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || !(ready.revents & POLLOUT)) return;
    setAlarm(left, 0);
    const ssize_t n = ::write(fd, bytes, std::min<std::size_t>(size, PIPE_BUF));
    setAlarm(0, 0);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EINTR && !wouldBlock(errno))) {
      return;
    }
  }
}

// The input mode the run found, and the controlling terminal given back
// once its input is no longer read. The mode is marked as put back before
// the descriptor closes, so that a signal never touches a closed one.
void restoreInputMode() {
  if (!inputModeSaved) return;
  ::tcsetattr(terminalInput, TCSANOW, &savedInputMode);
  inputModeSaved = 0;
}

void releaseControllingTerminal() {
  const int fd = terminalInput;
  if (fd <= STDERR_FILENO) return;
  terminalInput = -2;
  ::close(fd);
}

// Keys typed while the input was raw are not the shell's. (TCSAFLUSH
// would first wait until the terminal had taken all output.)
void putInputModeBackDiscardingKeys() {
  if (!inputModeSaved || terminalInput < 0) return;
  ::tcflush(terminalInput, TCIFLUSH);
  ::tcsetattr(terminalInput, TCSANOW, &savedInputMode);
}

// The restore bytes within the signal's time, and the input mode the run
// found.
void handTerminalBackBefore(const struct timespec& deadline) {
  const int slot = restoreSlot;
  if (restoreLengths[slot] > 0)
    writeBefore(STDOUT_FILENO, restoreBytes[slot],
                static_cast<std::size_t>(restoreLengths[slot]), deadline);
  putInputModeBackDiscardingKeys();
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
// output once its write has returned. The held output and the restore
// bytes get about a second in all, so that a reader that stopped reading
// cannot keep the process from ending.
void writeOutAndTerminate(int signalNumber) {
  sigset_t terminating;
  sigemptyset(&terminating);
  sigaddset(&terminating, SIGTERM);
  sigaddset(&terminating, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &terminating, nullptr);
  setAlarm(0, 0);
  interruptCallsOnAlarm();
  const struct timespec deadline = endingDeadline();
  writeBefore(STDOUT_FILENO, heldOutput, static_cast<std::size_t>(heldLength),
              deadline);
  heldLength = 0;
  handTerminalBackBefore(deadline);
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
}

// Writes the held output on the normal path, without limit for a reader
// that is slow. A termination signal meanwhile ends the process once the
// write it interrupted has returned, after the bytes still held have gone
// out within the signal's time. What a failed write could not write is
// dropped: a failed report write is ignored.
HostError flushHeldOutput() {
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
    } else if (n < 0 && wouldBlock(errno)) {
      struct pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
        result = hostErrorOf(errno);
        break;
      }
    } else {
      result = n < 0 ? hostErrorOf(errno) : HostError::ioError;
      break;
    }
  }
  if (deferredSignal && result == HostError::none) {
    // What the interrupted write did not take waits at the start for the
    // signal's end.
    std::memmove(heldOutput, heldOutput + done, length - done);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    heldLength = static_cast<std::sig_atomic_t>(length - done);
  } else {
    heldLength = 0;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writingHeldOutput = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (deferredSignal) writeOutAndTerminate(deferredSignal);
  return result;
}

void holdBytes(const char* bytes, std::size_t size) {
  while (size > 0) {
    if (static_cast<std::size_t>(heldLength) == heldCapacity)
      (void)flushHeldOutput();
    const auto held = static_cast<std::size_t>(heldLength);
    const std::size_t count = std::min(size, heldCapacity - held);
    std::memcpy(heldOutput + held, bytes, count);
    std::atomic_signal_fence(std::memory_order_release);
    heldLength = static_cast<std::sig_atomic_t>(held + count);
    bytes += count;
    size -= count;
  }
}

// The failure report for memory that ran out beyond what an exception
// needs.
const char* outOfMemoryBytes = nullptr;
std::size_t outOfMemoryLength = 0;

extern "C" void onTerminationSignal(int signalNumber) {
  const int savedErrno = errno;
  if (writingHeldOutput) {
    deferredSignal = signalNumber;
    // The writer may be just about to start a write that blocks on a
    // reader that takes nothing; alarms interrupt it until it notices.
    interruptCallsOnAlarm();
    setAlarm(noticeIntervalMicroseconds, noticeIntervalMicroseconds);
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
  // A run started with SIGHUP ignored (`nohup`) was asked to outlive its
  // terminal: it keeps ignoring it.
  struct sigaction hangUp;
  if (::sigaction(SIGHUP, nullptr, &hangUp) != 0 ||
      hangUp.sa_handler != SIG_IGN)
    ::sigaction(SIGHUP, &action, nullptr);
}

// The key wait that ends a failure on a terminal, from system calls alone:
// the key wait of every run, which allocates nothing. A run in the
// background does without, as it does without raw input.
void waitForKeyWithoutMemory() {
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) return;
  PosixTerminalInput input;
  const RawInput raw(input);
  if (!raw.active()) return;
  holdBytes("\r\n", 2);
  holdBytes(keyWaitPrompt.data(), keyWaitPrompt.size());
  (void)flushHeldOutput();
  waitForKey(input);
  holdBytes("\r\n", 2);
  (void)flushHeldOutput();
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
  handleTerminationSignals();
  holdBytes(outOfMemoryBytes, outOfMemoryLength);
  (void)flushHeldOutput();
  waitForKeyWithoutMemory();
  // The restore bytes go out as held output, so that a termination
  // signal meanwhile neither repeats nor loses them.
  sigset_t terminating;
  sigemptyset(&terminating);
  sigaddset(&terminating, SIGTERM);
  sigaddset(&terminating, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &terminating, nullptr);
  const int slot = restoreSlot;
  holdBytes(restoreBytes[slot], static_cast<std::size_t>(restoreLengths[slot]));
  restoreLengths[slot] = 0;
  ::sigprocmask(SIG_UNBLOCK, &terminating, nullptr);
  (void)flushHeldOutput();
  ::sigprocmask(SIG_BLOCK, &terminating, nullptr);
  putInputModeBackDiscardingKeys();
  ::_exit(255);
}

}  // namespace

void endWithReportWhenMemoryRunsOut(std::string_view report) {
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

PosixConsole::~PosixConsole() {
  restoreInputMode();
  releaseControllingTerminal();
}

std::vector<std::string> PosixConsole::arguments() const { return arguments_; }

std::optional<std::string> PosixConsole::environment(const char* name) const {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::size_t PosixConsole::holdOutput(std::string_view bytes) {
  holdBytes(bytes.data(), bytes.size());
  return static_cast<std::size_t>(heldLength);
}

HostError PosixConsole::flushOutput() { return flushHeldOutput(); }

void PosixConsole::writeError(std::string_view line) {
  writeAllWaiting(STDERR_FILENO, line.data(), line.size());
}

bool PosixConsole::isTerminal(Stream stream) {
  return ::isatty(stream == Stream::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

Terminal* PosixConsole::terminal() {
  return ::isatty(STDOUT_FILENO) == 1 ? &terminal_ : nullptr;
}

namespace {

enum class InputSource { none, standardInput, controllingTerminal };

// Where a key can be read from: standard input on a terminal, or, where
// standard input is a file or a pipe (xargs, a pipeline), the controlling
// terminal that standard output is, which can still answer.
InputSource inputSource() {
  if (::isatty(STDIN_FILENO) == 1) return InputSource::standardInput;
  if (::isatty(STDOUT_FILENO) == 1 && ::tcgetsid(STDOUT_FILENO) != -1)
    return InputSource::controllingTerminal;
  return InputSource::none;
}

// The descriptor the input is read from, opening the controlling terminal
// where it is that; -1 for none.
int inputDescriptor() {
  if (terminalInput != -2) return terminalInput;
  terminalInput = -1;
  switch (inputSource()) {
    case InputSource::standardInput:
      terminalInput = STDIN_FILENO;
      break;
    case InputSource::controllingTerminal: {
      // The standard streams are open by now, so this takes no descriptor
      // of theirs.
      const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) terminalInput = fd;
      break;
    }
    case InputSource::none:
      break;
  }
  return terminalInput;
}

}  // namespace

TerminalInput* PosixConsole::input() {
  return inputSource() == InputSource::none ? nullptr : &input_;
}

bool PosixTerminal::size(int& rows, int& columns) {
  struct winsize size;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
      size.ws_col == 0)
    return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool PosixTerminalInput::beginRawInput() {
  if (inputModeSaved) return true;
  const int fd = inputDescriptor();
  if (fd < 0) return false;
  // A run in the background would be stopped for touching the terminal's
  // mode; it does without.
  if (::tcgetpgrp(fd) == ::getpgrp() && enterKeyMode(fd)) return true;
  releaseControllingTerminal();
  return false;
}

// The controlling terminal is held only while its input is read, so that
// a low limit on open files is left to the project's files.
void PosixTerminalInput::endRawInput() {
  restoreInputMode();
  releaseControllingTerminal();
}

void PosixTerminalInput::discardTypedAhead() {
  if (const int fd = inputDescriptor(); fd >= 0) ::tcflush(fd, TCIFLUSH);
}

std::size_t PosixTerminalInput::readInput(char* buffer, std::size_t size,
                                          int timeoutMs) {
  const int fd = inputDescriptor();
  if (fd < 0) return 0;
  struct pollfd ready = {fd, POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&ready, 1, timeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || !(ready.revents & POLLIN)) return 0;
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

bool PosixTerminal::returnInput(std::string_view bytes) {
#ifdef TIOCSTI
  const int fd = inputDescriptor();
  if (fd < 0) return bytes.empty();
  // Newer kernels may refuse this (legacy_tiocsti off); the bytes are then
  // lost, as they would be without it.
  for (const char byte : bytes)
    if (::ioctl(fd, TIOCSTI, &byte) != 0) return false;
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

void PosixTerminal::setRestore(std::string_view terminalRestore) {
  // Made in the slot the handler does not write, then marked current.
  const int next = 1 - restoreSlot;
  const std::size_t length = std::min(terminalRestore.size(), restoreCapacity);
  std::memcpy(restoreBytes[next], terminalRestore.data(), length);
  restoreLengths[next] = static_cast<std::sig_atomic_t>(length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  restoreSlot = next;
}

}  // namespace pwb
