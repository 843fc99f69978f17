#include "tests/surroundings/child_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/program_runner.h"

namespace pwb::testing::surroundings {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view cursorQuery = "\x1b[6n";
constexpr std::string_view keyWaitText = "Hit any key to return to system";
// Ctrl-Q: the key typed at the key wait. Before the tool takes the terminal
// out of line mode it is flow control and neither echoed nor read; after,
// it is one key like any other.
constexpr char typedKey = '\x11';
constexpr std::int64_t keyRepeatMicroseconds = 100000;
// How long after a change made while the run is held its output's reader
// reads again.
constexpr std::int64_t heldChangeMicroseconds = 2000;

// Resetting to -1 makes a second close do nothing, so descriptors closed during the run can be
// closed again by the destructor.
void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int openOrThrow(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// The descriptors a run gets, and the harness's own ends of them.
struct Descriptors {
  // -1 marks a descriptor the program is to start without; becomeProgram closes that number.
  int child[3] = {-1, -1, -1};
  // Indexed like child: the write end for 0, the read ends for 1 and 2.
  int harness[3] = {-1, -1, -1};  // pipe ends
  int master = -1;
  // Kept open by the harness through the run, so that the terminal's mode can still be read once
  // the child has ended.
  int slave = -1;
  struct termios modeBefore = {};

  ~Descriptors() {
    for (int& fd : child) closeQuietly(fd);
    for (int& fd : harness) closeQuietly(fd);
    closeQuietly(master);
    closeQuietly(slave);
  }
};

void openTerminal(Descriptors& d, const Surroundings& s) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(s.rows);
  size.ws_col = static_cast<unsigned short>(s.columns);
  // openpty cannot set close-on-exec itself, hence the calls below. The master is non-blocking
  // because readTerminal reads until nothing is left.
  if (::openpty(&d.master, &d.slave, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("openpty failed");
  ::fcntl(d.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(d.slave, F_SETFD, FD_CLOEXEC);
  ::fcntl(d.master, F_SETFL, O_NONBLOCK);
  ::tcgetattr(d.slave, &d.modeBefore);
}

void openDescriptor(Descriptors& d, const Surroundings& s,
                    const std::string& scratch, int fd) {
  switch (s.descriptors[fd]) {
    case Descriptor::devNull:
      d.child[fd] = openOrThrow("/dev/null", O_RDWR);
      return;
    case Descriptor::closed:
      // child[fd] stays -1, which becomeProgram turns into a closed descriptor.
      return;
    case Descriptor::file:
      if (fd == 0) {
        writeWholeFile(scratch + "/input", s.inputBytes);
        d.child[0] = openOrThrow(scratch + "/input", O_RDONLY);
      } else if (fd == 2 && s.errorsWithOutput) {
        // A duplicate shares the file offset with standard output, so the two streams follow each
        // other instead of overwriting. Descriptor 1 must already be open. The 3 keeps the copy
        // clear of the numbers that dup2 replaces in the child.
        d.child[2] = ::fcntl(d.child[1], F_DUPFD_CLOEXEC, 3);
      } else {
        d.child[fd] = openOrThrow(
            scratch + (fd == 1 ? "/output" : "/errors"),
            O_WRONLY | O_CREAT | O_TRUNC | (s.appendOutput ? O_APPEND : 0));
      }
      return;
    case Descriptor::pipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
      // ends[0] reads and ends[1] writes, so standard input gives the child the read end and the
      // other two give it the write end.
      d.child[fd] = ends[fd == 0 ? 0 : 1];
      d.harness[fd] = ends[fd == 0 ? 1 : 0];
      ::fcntl(d.harness[fd], F_SETFL, O_NONBLOCK);
      // The filler goes in while this end still blocks and nobody reads, so it must fit in the
      // pipe. leaveNonBlocking has to come later.
      if (fd == 1 && s.onePagePipe) {
        ::fcntl(d.child[1], F_SETPIPE_SZ, 4096);
        const std::string filler(static_cast<std::size_t>(s.pipeFiller), 'f');
        (void)!::write(d.child[1], filler.data(), filler.size());
      }
      // The input must fit in the pipe, as it is written once, before the run. The write end stays
      // open: after these bytes the program finds no end of file until a pipeGone event closes it.
      if (fd == 0 && !s.inputBytes.empty())
        (void)!::write(d.harness[0], s.inputBytes.data(), s.inputBytes.size());
      return;
    }
    case Descriptor::terminal:
      d.child[fd] = ::fcntl(d.slave, F_DUPFD_CLOEXEC, 3);
      return;
  }
}

// As a parent that made its own descriptors non-blocking leaves them.
void leaveNonBlocking(const Descriptors& d, const Surroundings& s) {
  // O_NONBLOCK belongs to the open file, not the descriptor number: where 1 and 2 are duplicates
  // of one terminal or file, setting it for one sets it for both.
  for (int fd = 1; fd < 3; ++fd)
    if (s.nonBlocking[fd] && d.child[fd] >= 0)
      ::fcntl(d.child[fd], F_SETFL, ::fcntl(d.child[fd], F_GETFL) | O_NONBLOCK);
}

std::vector<std::string> childEnvironment(const Surroundings& s,
                                          const std::string& scratch) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                          "TERM=" + s.term};
  if (s.noColour) environment.emplace_back("NO_COLOR=1");
  // A sanitizer's report goes to a file of its own, whatever the
  // descriptors are.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    std::string value = std::getenv(name) ? std::getenv(name) : "";
    if (!value.empty()) value += ':';
    value += "log_path=" + scratch + "/sanitizer";
    environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

// Holding a run at the entry of its writes to files: a filter of the
// run's own system calls stops it at each pwrite64 for the harness, which
// traces it, as `strace -e inject=pwrite64:delay_enter=` would. The report
// goes out by write, so only the files' writes stop.
#if defined(__x86_64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t thisArchitecture = 0;
#endif

struct sock_filter stopAtFileWrites[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 0, 3),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};

// In the child, once the harness traces it: stops at its writes from the
// exec on. A failure leaves the run unheld: the exit status 125 says so.
void holdAtFileWrites() {
  struct sock_fprog program = {
      static_cast<unsigned short>(std::size(stopAtFileWrites)),
      stopAtFileWrites};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
    ::_exit(125);
}

// Starts tracing `child`, which waits on the other end of `tracedSignal`.
bool traceWrites(pid_t child, int tracedSignal) {
  const bool traced = ::ptrace(PTRACE_SEIZE, child, nullptr,
                               PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL) == 0;
  if (traced) (void)!::write(tracedSignal, "x", 1);
  return traced;
}

bool isWriteStop(int status) {
  return WIFSTOPPED(status) &&
         (status >> 8) == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8));
}

void setLimit(int resource, std::optional<std::int64_t> value) {
  if (!value) return;
  struct rlimit limit;
  // Soft and hard limit are lowered together, so an unprivileged program cannot raise its limit
  // again. Without a value the inherited limit stands.
  limit.rlim_cur = static_cast<rlim_t>(*value);
  limit.rlim_max = static_cast<rlim_t>(*value);
  ::setrlimit(resource, &limit);
}

// In the child, between fork and exec: only calls that are safe there.
// Every signal comes in blocked from the fork on, so that one the harness
// sends before the dispositions are reset waits for the reset instead of
// meeting a disposition inherited from the harness (SIGHUP ignored under
// nohup).
[[noreturn]] void becomeProgram(const Descriptors& d, const Surroundings& s,
                                const RunPlace& place, char* const* argv,
                                char* const* envp, int tracedSignal) {
  // Traced before anything else, so that the filter below finds its
  // tracer.
  char go = 0;
  if (tracedSignal >= 0 && ::read(tracedSignal, &go, 1) != 1) ::_exit(125);
  ::setsid();
  if (d.slave >= 0) ::ioctl(d.slave, TIOCSCTTY, 0);
  for (int fd = 0; fd < 3; ++fd) {
    if (d.child[fd] >= 0) {
      ::dup2(d.child[fd], fd);
    } else {
      ::close(fd);
    }
  }
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  setLimit(RLIMIT_CORE, 0);
  setLimit(RLIMIT_FSIZE, s.fileSize);
  setLimit(RLIMIT_NOFILE, s.openFiles);
  setLimit(RLIMIT_AS, s.addressSpace);
  if (::chdir(place.workingDirectory.c_str()) != 0) ::_exit(126);
  if (tracedSignal >= 0) holdAtFileWrites();
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

std::string readSanitizerLogs(const std::string& scratch) {
  std::string logs;
  DIR* directory = ::opendir(scratch.c_str());
  if (!directory) return logs;
  while (const struct dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    // Matched by prefix, as the sanitizer runtime adds the process id to the log_path name.
    if (name.rfind("sanitizer", 0) == 0)
      logs += readWholeFile(inDirectory(scratch, name));
  }
  ::closedir(directory);
  return logs;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The other tool's run beside one, in plain surroundings (standard input
// /dev/null, output and errors to files of its room), waited for to its
// end; killed past its time.
RunOutcome runBeside(const RunPlace& place) {
  const Surroundings plain = plainSurroundings();
  RunOutcome outcome;
  Descriptors d;
  for (int fd = 0; fd < 3; ++fd) openDescriptor(d, plain, place.scratch, fd);
  std::vector<std::string> argumentText = {place.program};
  argumentText.insert(argumentText.end(), place.arguments.begin(),
                      place.arguments.end());
  std::vector<std::string> environmentText =
      childEnvironment(plain, place.scratch);
  const std::vector<char*> argv = pointersTo(argumentText);
  const std::vector<char*> envp = pointersTo(environmentText);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) becomeProgram(d, plain, place, argv.data(), envp.data(), -1);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) throw std::runtime_error("fork failed");
  for (int& fd : d.child) closeQuietly(fd);
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                 start)
        .count();
  };
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) != child) {
    if (elapsed() > place.timeoutMicroseconds && !outcome.timedOut) {
      outcome.timedOut = true;
      ::kill(child, SIGKILL);
    }
    const struct timespec pause = {0, 200000};
    ::nanosleep(&pause, nullptr);
  }
  outcome.waitStatus = status;
  outcome.microseconds = elapsed();
  outcome.output.bytes = readWholeFile(place.scratch + "/output");
  outcome.errors.bytes = readWholeFile(place.scratch + "/errors");
  outcome.sanitizerLog = readSanitizerLogs(place.scratch);
  return outcome;
}

// Something the harness does at a moment of the run.
struct Event {
  std::int64_t at = 0;
  enum Kind {
    signal,
    change,
    pipeGone,
    stall,
    resume,
    mountGone,
    secondRun
  } kind = signal;
  int value = 0;  // the signal, or the descriptor
};

std::vector<Event> eventsOf(const Surroundings& s) {
  std::vector<Event> events;
  for (const SignalEvent& e : s.signals) {
    events.push_back({e.atMicroseconds, Event::signal, e.signal});
    if (e.signal == SIGSTOP)
      events.push_back({e.atMicroseconds + e.resumeAfterMicroseconds,
                        Event::signal, SIGCONT});
  }
  // A change made while the run is held comes once the run waits to hand
  // its report on, or at the latest at its moment.
  if (s.change) events.push_back({s.changeAtMicroseconds, Event::change, 0});
  if (s.secondRun && s.secondRun->heldAtWrite < 0)
    events.push_back({s.secondRun->atMicroseconds, Event::secondRun, 0});
  if (s.failingCalls && s.failingCalls->goneAtMicroseconds >= 0)
    events.push_back({s.failingCalls->goneAtMicroseconds, Event::mountGone, 0});
  for (int fd = 0; fd < 3; ++fd)
    if (s.descriptors[fd] == Descriptor::pipe &&
        s.pipeGoneAtMicroseconds[fd] >= 0)
      events.push_back({s.pipeGoneAtMicroseconds[fd], Event::pipeGone, fd});
  if (s.stallAtMicroseconds >= 0) {
    events.push_back({s.stallAtMicroseconds, Event::stall, 1});
    events.push_back(
        {s.stallAtMicroseconds + s.stallMicroseconds, Event::resume, 1});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at; });
  return events;
}

// The harness's side of a run while it lasts.
class RunWatch {
 public:
  // Keeps references only, so all four arguments must outlive the watch.
  RunWatch(Descriptors& d, const Surroundings& s, const RunPlace& place,
           RunOutcome& outcome)
      : d_(d), s_(s), place_(place), outcome_(outcome), events_(eventsOf(s)) {}

  void watch(pid_t child, bool traced) {
    child_ = child;
    traced_ = traced;
    start_ = Clock::now();
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    while (!reaped_) {
      const std::int64_t now = elapsed();
      doEventsDue(now);
      if (now > place_.timeoutMicroseconds && !outcome_.timedOut) {
        outcome_.timedOut = true;
        ::kill(child_, SIGCONT);
        ::kill(child_, SIGKILL);
      }
      pollOnce(nextWait(now));
      reap();
    }
    outcome_.microseconds = elapsed();
    if (pidfd_ >= 0) ::close(pidfd_);
    // A change not made yet is made now: it falls after the run; and so
    // does a second run that has not run yet.
    if (s_.change && !outcome_.changeMade) makeChange();
    runSecond();
    closeQuietly(d_.harness[0]);
    drain();
  }

 private:
  std::int64_t elapsed() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                 start_)
        .count();
  }

  // The other tool's run, to its end, while this one runs on or is held.
  void runSecond() {
    if (!place_.second || outcome_.second) return;
    outcome_.second = std::make_shared<RunOutcome>(runBeside(*place_.second));
  }

  void makeChange() {
    if (!s_.change) return;
    performChange(*s_.change, place_.filesDirectory.empty()
                                  ? place_.projectDirectory
                                  : place_.filesDirectory);
    outcome_.changeMade = true;
  }

  // Whether the run waits in a write to its standard output: it is held
  // there, its reader stalled.
  bool waitsToWriteOutput() const {
    char text[64] = {};
    const std::string path = "/proc/" + std::to_string(child_) + "/syscall";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    long call = -1;
    unsigned long descriptor = 0;
    return std::sscanf(text, "%ld %lx", &call, &descriptor) == 2 &&
           call == SYS_write && descriptor == 1;
  }

  // The change made while the run is held, and the reader's stall ended
  // a little after it.
  void changeWhileHeld(std::int64_t now) {
    if (!s_.change || !s_.change->whileHeld || outcome_.changeMade) {
      if (stalled_ && resumeAt_ >= 0 && now >= resumeAt_) stalled_ = false;
      return;
    }
    if (!waitsToWriteOutput()) return;
    makeChange();
    resumeAt_ = now + heldChangeMicroseconds;
  }

  void doEventsDue(std::int64_t now) {
    changeWhileHeld(now);
    while (next_ < events_.size() && events_[next_].at <= now) {
      const Event& e = events_[next_++];
      switch (e.kind) {
        case Event::signal:
          ::kill(child_, e.value);
          break;
        case Event::change:
          if (!outcome_.changeMade) makeChange();
          if (s_.change && s_.change->whileHeld)
            resumeAt_ = now + heldChangeMicroseconds;
          break;
        case Event::mountGone:
          if (place_.mountGone) place_.mountGone();
          break;
        case Event::pipeGone:
          if (e.value == 0) {
            closeQuietly(d_.harness[0]);
          } else if (d_.harness[e.value] >= 0) {
            readPipe(e.value);
            closeQuietly(d_.harness[e.value]);
            captured(e.value).whole = false;
          }
          break;
        case Event::stall:
          stalled_ = true;
          break;
        case Event::resume:
          stalled_ = false;
          break;
        case Event::secondRun:
          runSecond();
          break;
      }
    }
    if (typing_ && now >= nextKey_) {
      (void)!::write(d_.master, &typedKey, 1);
      nextKey_ = now + keyRepeatMicroseconds;
    }
  }

  std::int64_t nextWait(std::int64_t now) const {
    std::int64_t wait = 20000;
    if (next_ < events_.size()) wait = std::min(wait, events_[next_].at - now);
    if (typing_) wait = std::min(wait, nextKey_ - now);
    if (pidfd_ < 0) wait = std::min<std::int64_t>(wait, 1000);
    // A traced run's stops do not wake the poll, nor does a held run.
    if (traced_ || (s_.change && s_.change->whileHeld && stalled_))
      wait = std::min<std::int64_t>(wait, 200);
    return std::max<std::int64_t>(wait, 0);
  }

  Captured& captured(int fd) {
    return fd == 1 ? outcome_.output : outcome_.errors;
  }

  // Reads what a pipe holds now; false at its end.
  bool readPipe(int fd) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(d_.harness[fd], buffer, sizeof buffer);
      if (n > 0) {
        captured(fd).bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return false;
      // Mostly EAGAIN: the pipe is empty for now but still open.
      return true;
    }
  }

  // Reads what the terminal shows, answers its cursor queries and starts
  // typing at the key wait.
  bool readTerminal() {
    char buffer[65536];
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(d_.master, buffer, sizeof buffer);
      if (n <= 0) break;
      any = true;
      outcome_.terminal.append(buffer, static_cast<std::size_t>(n));
    }
    if (!any) return false;
    // The search covers all text so far, from just after the last query found, so a query split
    // between two reads is still seen, and none is answered twice.
    for (std::size_t at = outcome_.terminal.find(cursorQuery, queriesSeen_);
         at != std::string::npos;
         at = outcome_.terminal.find(cursorQuery, queriesSeen_)) {
      queriesSeen_ = at + cursorQuery.size();
      if (!s_.answersCursorQuery) continue;
      char answer[32];
      const int length = std::snprintf(answer, sizeof answer, "\x1b[%d;%dR",
                                       s_.cursorRow, s_.cursorColumn);
      (void)!::write(d_.master, answer, static_cast<std::size_t>(length));
    }
    if (!typing_ && outcome_.terminal.find(keyWaitText) != std::string::npos) {
      typing_ = true;
      // Due immediately: the next doEventsDue types the first key.
      nextKey_ = elapsed();
    }
    return true;
  }

  void pollOnce(std::int64_t waitMicroseconds) {
    // Room for the two output pipes, the terminal and the pidfd.
    struct pollfd fds[4];
    int count = 0;
    for (int fd = 1; fd < 3; ++fd)
      if (reading(fd)) fds[count++] = {d_.harness[fd], POLLIN, 0};
    if (d_.master >= 0) fds[count++] = {d_.master, POLLIN, 0};
    if (pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    struct timespec wait;
    wait.tv_sec = static_cast<time_t>(waitMicroseconds / 1000000);
    wait.tv_nsec = static_cast<long>(waitMicroseconds % 1000000) * 1000;
    if (::ppoll(fds, static_cast<nfds_t>(count), &wait, nullptr) <= 0) return;
    // Both pipes are tried whichever was ready, which costs nothing as they do not block. One at
    // its end is closed, or ppoll would keep returning at once for it.
    for (int fd = 1; fd < 3; ++fd)
      if (reading(fd) && !readPipe(fd)) closeQuietly(d_.harness[fd]);
    if (d_.master >= 0) readTerminal();
  }

  // A stalled reader takes nothing, but keeps its end open.
  bool reading(int fd) const {
    return d_.harness[fd] >= 0 && (fd != 1 || !stalled_);
  }

  void reap() {
    int status = 0;
    while (::waitpid(child_, &status, WNOHANG) == child_) {
      if (!WIFSTOPPED(status)) {
        outcome_.waitStatus = status;
        reaped_ = true;
        return;
      }
      resume(status);
    }
  }

  // A traced run stopped: at the entry of a write to a file, where the
  // chosen one waits for the second run; or for a signal, which it gets.
  void resume(int status) {
    int signal = 0;
    if (isWriteStop(status)) {
      if (s_.secondRun && writesSeen_++ == s_.secondRun->heldAtWrite)
        runSecond();
    } else if ((status >> 16) == 0) {
      signal = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, child_, nullptr, signal);
  }

  void drain() {
    for (int fd = 1; fd < 3; ++fd) {
      if (d_.harness[fd] < 0) continue;
      // The program is gone: the pipe ends once what it wrote is read.
      const int flags = ::fcntl(d_.harness[fd], F_GETFL);
      ::fcntl(d_.harness[fd], F_SETFL, flags & ~O_NONBLOCK);
      // Now that reads block, this goes on to the real end of file. That needs every write end
      // closed, including the harness's copies, which runInSurroundings closes after the fork.
      while (readPipe(fd)) {
      }
      closeQuietly(d_.harness[fd]);
    }
    if (d_.master < 0) return;
    // The harness still holds the slave, so the terminal never reports an end. Three quiet waits
    // of 10 ms in a row count as one, and any new text starts the count again.
    for (int quiet = 0; quiet < 3;) {
      struct pollfd ready = {d_.master, POLLIN, 0};
      if (::poll(&ready, 1, 10) > 0 && readTerminal()) {
        quiet = 0;
      } else {
        ++quiet;
      }
    }
  }

  Descriptors& d_;
  const Surroundings& s_;
  const RunPlace& place_;
  RunOutcome& outcome_;
  std::vector<Event> events_;
  std::size_t next_ = 0;
  pid_t child_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  Clock::time_point start_;
  std::size_t queriesSeen_ = 0;
  bool typing_ = false;
  std::int64_t nextKey_ = 0;
  bool stalled_ = false;
  bool traced_ = false;
  int writesSeen_ = 0;
  // When the reader stalled for a change made while the run is held
  // reads again; never when negative.
  std::int64_t resumeAt_ = -1;
};

// Lists each terminal setting that differs, new value first; the result is empty when the program
// left the mode as it found it.
std::string modeChange(const struct termios& before,
                       const struct termios& after) {
  std::string change;
  const auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a == b) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s %#x, was %#x; ", name,
                  static_cast<unsigned>(b), static_cast<unsigned>(a));
    change += text;
  };
  flags("c_iflag", before.c_iflag, after.c_iflag);
  flags("c_oflag", before.c_oflag, after.c_oflag);
  flags("c_cflag", before.c_cflag, after.c_cflag);
  flags("c_lflag", before.c_lflag, after.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i)
    if (before.c_cc[i] != after.c_cc[i])
      change += "c_cc[" + std::to_string(i) + "] " +
                std::to_string(after.c_cc[i]) + ", was " +
                std::to_string(before.c_cc[i]) + "; ";
  return change;
}

}  // namespace

RunPlace placeOf(const std::string& program, const ToolCall& call,
                 const std::string& root, const std::string& room) {
  RunPlace place;
  place.program = program;
  place.arguments = call.arguments;
  place.projectDirectory = inDirectory(root, "proj");
  // A call made from "." runs inside the project directory; any other runs from the root above it.
  place.workingDirectory =
      call.directory == "." ? place.projectDirectory : root;
  place.scratch = room;
  return place;
}

RunOutcome runInSurroundings(const RunPlace& place,
                             const Surroundings& surroundings) {
  RunOutcome outcome;
  Descriptors d;
  if (surroundings.anyTerminal()) openTerminal(d, surroundings);
  for (int fd = 0; fd < 3; ++fd)
    openDescriptor(d, surroundings, place.scratch, fd);
  leaveNonBlocking(d, surroundings);

  // Everything the child needs is made before the fork.
  std::vector<std::string> argumentText = {place.program};
  argumentText.insert(argumentText.end(), place.arguments.begin(),
                      place.arguments.end());
  std::vector<char*> argv;
  argv.reserve(argumentText.size() + 1);
  for (std::string& text : argumentText) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentText =
      childEnvironment(surroundings, place.scratch);
  std::vector<char*> envp;
  envp.reserve(environmentText.size() + 1);
  for (std::string& text : environmentText) envp.push_back(text.data());
  envp.push_back(nullptr);

  // Held at a write for a second run: traced from before its exec.
  int traced[2] = {-1, -1};
  const bool holds =
      surroundings.secondRun && surroundings.secondRun->heldAtWrite >= 0;
  if (holds && ::pipe2(traced, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const std::string filesDirectory = place.filesDirectory.empty()
                                         ? place.projectDirectory
                                         : place.filesDirectory;
  outcome.holesBefore = holesOf(filesDirectory);

  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t child = ::fork();
  if (child == 0) {
    // Its end of the pipe closed, so that a tracer that never comes ends
    // the wait.
    if (traced[1] >= 0) ::close(traced[1]);
    becomeProgram(d, surroundings, place, argv.data(), envp.data(), traced[0]);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) throw std::runtime_error("fork failed");
  for (int& fd : d.child) closeQuietly(fd);
  bool tracing = false;
  if (holds) {
    tracing = traceWrites(child, traced[1]);
    ::close(traced[0]);
    ::close(traced[1]);
  }

  RunWatch(d, surroundings, place, outcome).watch(child, tracing);

  // The bytes the pipe held before the run are not the run's.
  const auto filler = static_cast<std::size_t>(surroundings.pipeFiller);
  if (surroundings.descriptors[1] == Descriptor::pipe &&
      outcome.output.bytes.find_first_not_of('f') >= filler)
    outcome.output.bytes.erase(0, filler);
  for (int fd = 1; fd < 3; ++fd) {
    if (surroundings.descriptors[fd] != Descriptor::file) continue;
    if (fd == 2 && surroundings.errorsWithOutput) continue;
    (fd == 1 ? outcome.output : outcome.errors).bytes =
        readWholeFile(place.scratch + (fd == 1 ? "/output" : "/errors"));
  }
  if (d.slave >= 0) {
    struct termios after;
    ::tcgetattr(d.slave, &after);
    outcome.terminalModeChange = modeChange(d.modeBefore, after);
  }
  outcome.directory = readDirectory(filesDirectory);
  outcome.holesAfter = holesOf(filesDirectory);
  outcome.sanitizerLog = readSanitizerLogs(place.scratch);
  return outcome;
}

std::optional<std::string> writeHoldUnavailable() {
  if (thisArchitecture == 0)
    return "no system call filter for this architecture";
  int traced[2];
  if (::pipe2(traced, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(traced[1]);
    char go = 0;
    if (::read(traced[0], &go, 1) != 1) ::_exit(125);
    holdAtFileWrites();
    const int fd = ::open("/dev/null", O_WRONLY);
    ::_exit(::pwrite(fd, "x", 1, 0) == 1 ? 0 : 124);
  }
  const bool seized = traceWrites(child, traced[1]);
  const int error = errno;
  ::close(traced[0]);
  ::close(traced[1]);
  if (!seized) {
    ::waitpid(child, nullptr, 0);
    return std::string("ptrace refused: ") + std::strerror(error);
  }
  bool stopped = false;
  int status = 0;
  while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    stopped = stopped || isWriteStop(status);
    ::ptrace(PTRACE_CONT, child, nullptr,
             isWriteStop(status) || (status >> 16) != 0 ? 0 : WSTOPSIG(status));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "a filtered write failed, or the filter was refused";
  if (!stopped) return "a filtered write did not stop";
  return std::nullopt;
}

std::string describeEnd(int waitStatus) {
  if (WIFEXITED(waitStatus))
    return "exit " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) {
    // Gives the name without its SIG, such as KILL for 9, or null for a signal it does not know.
    const char* name = sigabbrev_np(WTERMSIG(waitStatus));
    return std::string("killed by SIG") + (name ? name : "?");
  }
  return "status " + std::to_string(waitStatus);
}

}  // namespace pwb::testing::surroundings
