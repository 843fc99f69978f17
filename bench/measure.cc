// Runs one command and prints its wall-clock time in seconds, its peak
// resident memory in KiB and its exit code, on one line:
//
//   pwb_measure [--cpus LIST] [-C DIR] COMMAND [ARGUMENT...]
//
// The command's standard output goes to /dev/null, so that neither a
// terminal nor a pipe is timed with it; its standard error is kept. -C runs
// it in DIR; --cpus on the processors of LIST (as 4,5 or 4-7), set in the
// child before it starts the command, so that no other program (taskset,
// time) starts with it inside the time. The peak memory is the command's
// own (wait4), never this program's.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The processors of a list such as 4,5 or 0-3,8; false where it is not one.
bool parseProcessors(const char* list, cpu_set_t& processors) {
  CPU_ZERO(&processors);
  const char* at = list;
  for (;;) {
    char* end = nullptr;
    const long low = std::strtol(at, &end, 10);
    if (end == at || low < 0 || low >= CPU_SETSIZE) return false;
    long high = low;
    at = end;
    if (*at == '-') {
      high = std::strtol(at + 1, &end, 10);
      if (end == at + 1 || high < low || high >= CPU_SETSIZE) return false;
      at = end;
    }
    for (long cpu = low; cpu <= high; ++cpu)
      CPU_SET(static_cast<int>(cpu), &processors);
    if (*at == '\0') return true;
    if (*at++ != ',') return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* directory = nullptr;
  const char* cpus = nullptr;
  for (;;) {
    if (argc > first + 1 && std::strcmp(argv[first], "-C") == 0) {
      directory = argv[first + 1];
      first += 2;
    } else if (argc > first + 1 && std::strcmp(argv[first], "--cpus") == 0) {
      cpus = argv[first + 1];
      first += 2;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr,
                 "usage: pwb_measure [--cpus LIST] [-C DIR] COMMAND "
                 "[ARGUMENT...]\n");
    return 2;
  }
  cpu_set_t processors;
  if (cpus && !parseProcessors(cpus, processors)) {
    std::fprintf(stderr, "pwb_measure: not a list of processors: %s\n", cpus);
    return 2;
  }

  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("pwb_measure: fork");
    return 2;
  }
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
    close(null);
    if (cpus && sched_setaffinity(0, sizeof processors, &processors) != 0) {
      std::perror("pwb_measure: sched_setaffinity");
      _exit(126);
    }
    if (directory && chdir(directory) != 0) {
      std::fprintf(stderr, "pwb_measure: %s: %s\n", directory,
                   std::strerror(errno));
      _exit(126);
    }
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "pwb_measure: %s: %s\n", argv[first],
                 std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("pwb_measure: wait4");
      return 2;
    }
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  const int code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux counts ru_maxrss in KiB.
  std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, code);
  return 0;
}
