#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace pwb::testing {

// A pipe whose room is one page, for a run's standard output or error: small
// enough that a test fills it before the run, or the run fills it while its
// reader waits, so that the run meets a reader that is slow or has stopped.
class OnePagePipe {
 public:
  OnePagePipe();
  ~OnePagePipe();
  OnePagePipe(const OnePagePipe&) = delete;
  OnePagePipe& operator=(const OnePagePipe&) = delete;

  int readEnd() const { return readEnd_; }
  int writeEnd() const { return writeEnd_; }
  // The bytes the pipe holds before a writer must wait.
  std::size_t capacity() const { return capacity_; }

  // Writes `bytes` filler bytes, so that only the rest of the room is left
  // to the run; returns them.
  std::string fill(std::size_t bytes) const;
  // The writer's end left non-blocking, as some parents leave it.
  void makeWriteEndNonBlocking() const;
  // Once the run has it: only the run writes to the pipe from then on.
  void closeWriteEnd();

  // Everything the pipe holds and is yet to receive, until its writers are
  // gone or `bound` has passed.
  std::string readToEnd(std::chrono::milliseconds bound) const;

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::size_t capacity_ = 0;
};

}  // namespace pwb::testing
