/*
 * Makes the pipe small through fcntl, reports the size the kernel granted, and drains it under a
 * deadline, stopping early once no writer is left.
 */
#include "tests/one_page_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace pwb::testing {

OnePagePipe::OnePagePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  ::fcntl(writeEnd_, F_SETPIPE_SZ, 4096);
  // The kernel may round the requested size up, so capacity() comes from asking back, not from
  // 4096.
  const int capacity = ::fcntl(writeEnd_, F_GETPIPE_SZ);
  if (capacity <= 0) throw std::runtime_error("the pipe tells no size");
  capacity_ = static_cast<std::size_t>(capacity);
}

OnePagePipe::~OnePagePipe() {
  if (writeEnd_ >= 0) ::close(writeEnd_);
  ::close(readEnd_);
}

std::string OnePagePipe::fill(std::size_t bytes) const {
  std::string filler(bytes, 'f');
  if (::write(writeEnd_, filler.data(), filler.size()) !=
      static_cast<ssize_t>(filler.size()))
    throw std::runtime_error("the filler does not fit");
  return filler;
}

void OnePagePipe::makeWriteEndNonBlocking() const {
  ::fcntl(writeEnd_, F_SETFL, O_NONBLOCK);
}

void OnePagePipe::closeWriteEnd() {
  if (writeEnd_ >= 0) ::close(writeEnd_);
  // With -1 here, a second call or the destructor cannot close a descriptor number reused since.
  writeEnd_ = -1;
}

std::string OnePagePipe::readToEnd(std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::string bytes;
  char buffer[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd ready = {readEnd_, POLLIN, 0};
    if (::poll(&ready, 1, 10) <= 0) continue;
    const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
    // Zero comes only when every write end is closed, this object's included, so without
    // closeWriteEnd() the loop runs on to `bound`.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace pwb::testing
