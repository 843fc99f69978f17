// The least a tool has to do to make objrub's edit: read the file once, in
// large blocks, and write ten bytes over each marker line whose place is
// already known. What objrub takes beyond this is the cost of finding the
// lines.
//
//   pwb_floor FILE [PLACES]
//
// PLACES holds the byte offset (from 0) of each marker line, one decimal
// number a line, in rising order; each such line gets eight blanks and its
// CR LF, in one pwrite as soon as the block that holds it has been read.
// Without PLACES the file is only read.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t blockSize = std::size_t{128} * 1024;
constexpr char blankLine[] = "        \r\n";
constexpr std::size_t blankLineSize = sizeof blankLine - 1;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "pwb_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

std::vector<std::int64_t> readPlaces(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) fail(path);
  std::vector<std::int64_t> places;
  long long place = 0;
  while (std::fscanf(file, "%lld", &place) == 1) places.push_back(place);
  std::fclose(file);
  return places;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: pwb_floor FILE [PLACES]\n");
    return 2;
  }
  const bool editing = argc == 3;
  const std::vector<std::int64_t> places =
      editing ? readPlaces(argv[2]) : std::vector<std::int64_t>{};
  const int fd = open(argv[1], editing ? O_RDWR : O_RDONLY);
  if (fd < 0) fail(argv[1]);
  // On a page boundary, as the system copies fastest.
  const std::unique_ptr<char, decltype(&std::free)> buffer(
      static_cast<char*>(std::aligned_alloc(4096, blockSize)), &std::free);
  if (!buffer) fail("no memory");
  std::int64_t offset = 0;
  std::size_t next = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer.get(), blockSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read");
    }
    if (got == 0) break;
    offset += got;
    for (; next < places.size() && places[next] < offset; ++next)
      if (pwrite(fd, blankLine, blankLineSize, places[next]) !=
          static_cast<ssize_t>(blankLineSize))
        fail("pwrite");
  }
  if (close(fd) != 0) fail("close");
  return 0;
}
