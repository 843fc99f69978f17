/*
 * Runs a program as a child process on a pseudo-terminal and plays the terminal at its other end.
 * Output read from the master side goes into written_ and the emulated screen, whose answers and
 * keys are written back as the program's input; standard error comes through a pipe of its own
 * into errors_. No thread does this: once the program runs, output is read and queries are
 * answered only while a wait or pump call is active. The exit status is collected once, and
 * exited_ records that for later waits and the destructor.
 */
#include "tests/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace pwb::testing {

namespace {

using namespace std::chrono_literals;

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // One write may take only part of the bytes, so the loop goes on with the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the terminal failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::vector<std::string> childEnvironment(
    const std::map<std::string, std::string>& extra) {
  // Later assignments win and the map holds each name once: these defaults, then the sanitizer
  // settings, then the caller's values.
  std::map<std::string, std::string> variables = {{"TERM", "xterm"},
                                                  {"PATH", "/usr/bin:/bin"}};
  // Sanitizer settings of the test run apply to the program as well.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) variables[name] = value;
  for (const auto& [name, value] : extra) variables[name] = value;
  std::vector<std::string> result;
  result.reserve(variables.size());
  for (const auto& [name, value] : variables) {
    std::string& setting = result.emplace_back(name);
    setting += '=';
    setting += value;
  }
  return result;
}

}  // namespace

TerminalSession::TerminalSession(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const SessionOptions& options)
    : screen_(options.rows, options.columns),
      answersQueries_(options.answersQueries) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  // The pseudo-terminal gets the emulated screen's size, so the program lays out its output for
  // the screen the test reads.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("openpty failed");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  screen_.onReply(
      [this, after = options.typedAfterAnswer](std::string_view bytes) mutable {
        // Keys come through this function too, so they are dropped along with the answers.
        if (!answersQueries_) return;
        // Keys the user types behind an answer arrive in the same read.
        std::string reply(bytes);
        // A cursor position report looks like ESC [3;1R. The text is cleared once sent, so only
        // the first report carries it.
        if (reply.starts_with("\x1b[") && reply.ends_with('R')) {
          reply += after;
          after.clear();
        }
        writeAll(master_, reply);
      });
  // Goes straight to the emulator, so it is not part of written_.
  screen_.feed(options.screenBefore);
  if (!options.typedAhead.empty()) {
    // No program has changed the terminal's mode yet, so it echoes these bytes. The echo is read
    // before the fork to keep it apart from the program's output.
    writeAll(master_, options.typedAhead);
    showEcho(options.typedAhead);
  }

  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  errorPipe_ = errorPipe[0];

  // Everything the child needs is built before the fork.
  std::vector<std::string> argumentText = {program};
  argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
  // These pointers lead into argumentText, as those in envp do into environmentText, so neither
  // vector may change before execve.
  std::vector<char*> argv;
  argv.reserve(argumentText.size());
  for (std::string& text : argumentText) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentText =
      childEnvironment(options.environment);
  std::vector<char*> envp;
  envp.reserve(environmentText.size());
  for (std::string& text : environmentText) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string directory = options.directory;
  const bool inputFromNull = options.inputFromNull;
  const std::optional<int> openFiles = options.openFiles;

  // The child's order matters: setsid makes it a session leader without a controlling terminal, as
  // TIOCSCTTY requires. It leaves by _exit, so the test's exit handlers and buffered output do not
  // run twice. A failed chdir shows up as exit code 126, a failed execve as 127.
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, STDIN_FILENO);
    // Only descriptor 0 changes; the pseudo-terminal remains reachable as the controlling
    // terminal.
    if (inputFromNull) {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
    }
    ::dup2(slave_, STDOUT_FILENO);
    ::dup2(errorPipe[1], STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    // A lower limit does not close what is already open, so everything from 3 up is closed first.
    // A limit of 4 then leaves descriptor 3 as the only one to open.
    if (openFiles) {
      ::syscall(SYS_close_range, 3U, ~0U, 0U);
      const auto limit = static_cast<rlim_t>(*openFiles);
      const struct rlimit files = {limit, limit};
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(errorPipe[1]);
  // The test keeps its own end of the terminal open, so that input left
  // unread by the program can be looked at after it ends.
}

// The terminal echoes typed keys in its own time; keys typed before the
// program starts are shown before it could turn the echo off.
void TerminalSession::showEcho(const std::string& typed) {
  std::string echoed;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  // Compares byte counts: "ls -l" waits for five echoed bytes. At the deadline, whatever has
  // arrived is shown.
  while (echoed.size() < typed.size() &&
         std::chrono::steady_clock::now() < deadline) {
    struct pollfd ready = {master_, POLLIN, 0};
    if (::poll(&ready, 1, 10) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    echoed.append(buffer, static_cast<std::size_t>(n));
  }
  screen_.feed(echoed);
}

TerminalSession::~TerminalSession() {
  // A child already collected is not signalled, since its process number may have been reused.
  if (!exited_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, &status_, 0);
  }
  ::close(master_);
  ::close(slave_);
  ::close(errorPipe_);
}

// Polls once and reads at most one buffer from each source; false means no bytes came. Feeding the
// screen can trigger an answer, which is written to the program before this returns.
bool TerminalSession::pumpOnce(int timeoutMs) {
  struct pollfd ready[2] = {{master_, POLLIN, 0}, {errorPipe_, POLLIN, 0}};
  if (::poll(ready, 2, timeoutMs) <= 0) return false;
  char buffer[4096];
  bool any = false;
  if (ready[0].revents & POLLIN) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      written_.append(bytes);
      screen_.feed(bytes);
      any = true;
    }
  }
  if (ready[1].revents & POLLIN) {
    const ssize_t n = ::read(errorPipe_, buffer, sizeof buffer);
    if (n > 0) errors_.append(buffer, static_cast<std::size_t>(n));
    any = any || n > 0;
  }
  return any;
}

bool TerminalSession::waitFor(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // zero timeout. It is tested again at least about every 20 ms, as it may depend on more than
  // output, such as the input mode.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pumpOnce(20);
  }
  return true;
}

bool TerminalSession::waitForText(const std::string& text) {
  return waitFor(
      [&] { return screen_.screenText().find(text) != std::string::npos; });
}

int TerminalSession::waitForExit(std::chrono::milliseconds timeout) {
  // Output is read during the wait, or a program filling the terminal's buffer would block and
  // never end. No exit code or negated signal number can be -1000.
  if (!waitForEnd(timeout, true)) return -1000;
  // What the program wrote last may still be on its way.
  while (pumpOnce(50)) {
  }
  return exitCode();
}

int TerminalSession::waitForExitUnread(std::chrono::milliseconds timeout) {
  return waitForEnd(timeout, false) ? exitCode() : -1000;
}

bool TerminalSession::waitForEnd(std::chrono::milliseconds timeout,
                                 bool showing) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited_) {
    // Gives 0 while the child still runs. Success happens only once per child, so a later call
    // skips the loop and uses the kept status_.
    if (::waitpid(child_, &status_, WNOHANG) == child_) {
      exited_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (showing) {
      pumpOnce(20);
    } else {
      // Sleeps instead of pumping, so the program's output stays unread and its queries
      // unanswered.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

// Meaningful only after waitForEnd has succeeded: exit code 255 stays 255, an end by SIGTERM gives
// -15.
int TerminalSession::exitCode() const {
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
}

void TerminalSession::pump(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) pumpOnce(10);
}

void TerminalSession::signal(int signalNumber) const {
  ::kill(child_, signalNumber);
}

// The mode belongs to the terminal, not to a descriptor, so the test's own slave end shows what
// the program set.
bool TerminalSession::inputIsCanonicalWithEcho() const {
  struct termios mode;
  if (::tcgetattr(slave_, &mode) != 0) return false;
  return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

// Takes the input out of the queue, so a second call returns only what arrived since. The saved
// mode is put back for later checks of the mode the program left.
std::string TerminalSession::unreadInput() const {
  struct termios mode;
  if (::tcgetattr(slave_, &mode) != 0) return "";
  const struct termios saved = mode;
  // A line still being typed is readable only outside line editing.
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at zero, read returns at once with 0 when nothing is queued, which ends the loop
  // instead of blocking.
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  ::tcsetattr(slave_, TCSANOW, &mode);
  std::string input;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(slave_, buffer, sizeof buffer);
    if (n <= 0) break;
    input.append(buffer, static_cast<std::size_t>(n));
  }
  ::tcsetattr(slave_, TCSANOW, &saved);
  return input;
}

}  // namespace pwb::testing
