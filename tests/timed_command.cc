/*
 * Finds the machine's programs and runs them in child processes that can be ended by force.
 * findProgram turns a command name into a full path, and startProgram forks and executes it in a
 * process group of its own, so the child's pid also names the group to kill. runTimed polls the
 * child to its end and collects its output through a temporary file. A caller that works beside a
 * running program pairs startProgram with one awaitEnd, which reaps the child.
 */
#include "tests/timed_command.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "tests/program_runner.h"

namespace pwb::testing {

namespace {

double secondsNow() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

bool isProgram(const std::string& path) {
  struct stat st;
  // Directories can pass the X_OK check too, so only a regular file counts.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos)
    return isProgram(name) ? std::optional(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "/usr/bin:/bin";
  directories += ":/usr/local/sbin:/usr/sbin:/sbin";
  std::size_t start = 0;
  // With "/a:/b" start would go 0, 3, 6: the last entry sets end to the size, 5, and one past it
  // ends the loop.
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = directories.substr(start, end - start);
    std::string candidate = directory;
    candidate += '/';
    candidate += name;
    // An empty entry would give "/name" in the root directory, so it is skipped.
    if (!directory.empty() && isProgram(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

pid_t startProgram(const std::vector<std::string>& command, int outputFd,
                   bool endWithTest) {
  const std::optional<std::string> program = findProgram(command.at(0));
  if (!program) throw std::runtime_error(command[0] + ": not found");
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command)
    argv.push_back(const_cast<char*>(word.c_str()));
  // The pointers borrow from `command` and `program`, which must stay alive until execv.
  argv[0] = const_cast<char*>(program->c_str());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // A group of its own, so that a timeout ends whatever it started.
    ::setpgid(0, 0);
    if (endWithTest) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, no signal will come, but the child already
      // has another parent.
      if (::getppid() != parent) ::_exit(1);
    }
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(outputFd, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(child, child);
  // Both processes set the group, so it exists before a caller can kill it, whichever runs first.
  return child;
}

bool awaitEnd(pid_t program, double seconds) {
  // With `seconds` at zero or below the loop never polls, and the program is killed at once.
  const double deadline = secondsNow() + seconds;
  while (secondsNow() < deadline) {
    if (::waitpid(program, nullptr, WNOHANG) == program) return true;
    ::usleep(2000);
  }
  ::kill(-program, SIGKILL);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  return false;
}

CommandResult runTimed(const std::vector<std::string>& command,
                       double seconds) {
  CommandResult result;
  // Checked here so that a missing program becomes a result with 127, not startProgram's
  // exception.
  if (!findProgram(command.at(0))) {
    result.exitCode = 127;
    result.output = command[0] + ": not found";
    return result;
  }
  char outputName[] = "/tmp/pwb-command-XXXXXX";
  const int outputFd = ::mkstemp(outputName);
  if (outputFd < 0) throw std::runtime_error("mkstemp failed");
  const pid_t child = startProgram(command, outputFd, false);
  const double deadline = secondsNow() + seconds;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (secondsNow() > deadline) {
      result.timedOut = true;
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    ::usleep(2000);
  }
  ::close(outputFd);
  // An exit with 3 gives 3; the SIGKILL of a timeout gives -9.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.output = readWholeFile(outputName);
  ::unlink(outputName);
  return result;
}

}  // namespace pwb::testing
