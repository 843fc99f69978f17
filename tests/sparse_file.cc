/*
 * Builds the file in three steps whose order fixes the layout: head, extension by truncate,
 * appended tail.
 */
#include "tests/sparse_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/scratch_directory.h"

namespace pwb::testing {

void writeWithHole(const std::string& path, const std::string& head,
                   std::int64_t holeEnd, const std::string& tail) {
  writeWholeFile(path, head);
  // `holeEnd` must not be less than the head's size, or this cuts the head short.
  if (::truncate(path.c_str(), holeEnd) != 0)
    throw std::runtime_error("cannot make a hole in " + path);
  // Appending starts at the new end, which is `holeEnd`.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  const bool written = fd >= 0 && ::write(fd, tail.data(), tail.size()) ==
                                      static_cast<ssize_t>(tail.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write after the hole");
}

}  // namespace pwb::testing
