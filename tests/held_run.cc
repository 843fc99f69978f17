/*
 * Starts a program with its standard output on an already full pipe, so that its first write there
 * blocks. The constructor fills the pipe and forks, waitUntilHeld() looks for the child asleep in
 * that write, and release() drains the pipe and collects the exit status.
 */
#include "tests/held_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pwb::testing {

HeldRun::HeldRun(const std::string& directory,
                 const std::vector<std::string>& command, Options options) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  output_ = ends[0];
  // Filled to the last byte: the program's first write waits for room.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string chunk(4096, 'f');
  // Ends when a write finds no room; 16 whole chunks make filler_ 65536. The flag is cleared
  // afterwards because the child's standard output shares it, and its write would fail instead of
  // waiting.
  for (;;) {
    const ssize_t n = ::write(ends[1], chunk.data(), chunk.size());
    if (n <= 0) break;
    filler_ += static_cast<std::size_t>(n);
  }
  ::fcntl(ends[1], F_SETFL, 0);
  char errorsName[] = "/tmp/held-run-errors-XXXXXX";
  const int errors = ::mkstemp(errorsName);
  if (errors < 0) throw std::runtime_error("mkstemp failed");
  errors_ = errorsName;

  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& argument : command)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  process_ = ::fork();
  if (process_ == 0) {
    // An ignored signal stays ignored across execv.
    if (options.hangUpIgnored) ::signal(SIGHUP, SIG_IGN);
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(errors, STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  ::close(errors);
  if (process_ < 0) throw std::runtime_error("fork failed");
}

HeldRun::~HeldRun() {
  if (process_ > 0) {
    ::kill(process_, SIGKILL);
    ::waitpid(process_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
  if (!errors_.empty()) std::remove(errors_.c_str());
}

bool HeldRun::waitUntilHeld() const {
  return waitUntilSleepingIn(process_, {"pipe_write"});
}

ProgramResult HeldRun::release() {
  ProgramResult result;
  std::string bytes;
  char buffer[65536];
  // Draining comes before waitpid, as the child may need the room to finish. End of file comes
  // only once every writing end is closed, the parent's copy included.
  for (;;) {
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(process_, &status, 0);
  // Keeps the destructor from signalling a process already reaped.
  process_ = -1;
  // Exit code 3 gives 3; death by SIGKILL gives -9.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.output = bytes.size() >= filler_ ? bytes.substr(filler_) : "";
  result.errors = readWholeFile(errors_);
  return result;
}

}  // namespace pwb::testing
