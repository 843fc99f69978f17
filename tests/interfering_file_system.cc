/*
 * Forks a child to run the interference while the parent waits.
 */
#include "tests/interfering_file_system.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pwb::testing {

void InterferingFileSystem::inAnotherProcess() {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child leaves by _exit, so stdio buffers copied from the parent are not flushed twice.
    interfere_();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace pwb::testing
