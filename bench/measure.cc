// Runs one command and prints its wall-clock time in seconds, its peak
// resident memory in KiB and its exit code, on one line:
//
//   pwb_measure [-C DIR] COMMAND [ARGUMENT...]
//
// The command's standard output goes to /dev/null, so that neither a
// terminal nor a pipe is timed with it; its standard error is kept. -C runs
// it in DIR. The peak memory is the command's own (wait4), never this
// program's.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  int first = 1;
  const char* directory = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-C") == 0) {
    directory = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: pwb_measure [-C DIR] COMMAND [ARGUMENT...]\n");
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
