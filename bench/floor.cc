// The least a tool has to do to make objrub's edit on a makefile with CR LF
// line ends: read the file once, in large blocks, find the marker lines
// with memchr and write eight blanks and CR LF over each. What objrub
// takes beyond this is the cost of its line rules (a CR or a LF alone,
// NUL, Ctrl-Z, the longest line) and of its report.
//
//   pwb_floor [--merged] FILE
//
// A marker line is "#$(OBJS)" with CR LF after it, at the start of the file
// or after a LF; after any other '#' the search goes on after the next LF. Each
// gets one pwrite as soon as the block that holds it has been read; with
// --merged, the markers of one block that lie within 8192 bytes of each other
// go in one pwrite that covers the bytes between them, which are already in the
// block.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t blockSize = std::size_t{128} * 1024;
constexpr char marker[] = "#$(OBJS)\r\n";
constexpr std::size_t markerSize = sizeof marker - 1;
constexpr char blankLine[] = "        \r\n";
// Room before a block for the bytes of a marker the last block cut off,
// and the byte before them.
constexpr std::size_t carryRoom = 64;
constexpr std::int64_t mergeDistance = 8192;
static_assert(markerSize < carryRoom && carryRoom <= 4096);

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "pwb_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void writeAt(int fd, const char* bytes, std::size_t size, std::int64_t offset) {
  if (pwrite(fd, bytes, size, offset) != static_cast<ssize_t>(size))
    fail("pwrite");
}

// The file read block by block, each searched from the bytes the block
// before left unsearched.
class Floor {
 public:
  Floor(int fd, bool merged) : fd_(fd), merged_(merged) {
    if (!buffer_) fail("no memory");
    // The file's start counts as the end of a line.
    block_[-1] = '\n';
  }

  void run() {
    for (;;) {
      ssize_t got = read(fd_, block_, blockSize);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail("read");
      }
      // A marker that may run past the block waits for the next, unless
      // there is none.
      char* const from = block_ - carried_;
      char* const end = block_ + got;
      const bool last = got == 0;
      char* const searchEnd =
          last ? end
               : end - std::min<std::ptrdiff_t>(end - from, markerSize - 1);
      const char* rest = search(from, searchEnd, end);
      if (last) return;
      // Carry the bytes not searched yet, and the byte before them.
      carried_ = static_cast<std::size_t>(end - rest);
      std::memmove(block_ - carried_ - 1, rest - 1, carried_ + 1);
      blockOffset_ += got;
    }
  }

 private:
  // Finds the markers that begin before `searchEnd`, and answers where
  // the search stopped.
  const char* search(char* from, char* searchEnd, const char* end) {
    const std::int64_t fromOffset =
        blockOffset_ - static_cast<std::int64_t>(carried_);
    char* p = from;
    while (p < searchEnd) {
      char* const hash = static_cast<char*>(std::memchr(p, '#', searchEnd - p));
      if (!hash) {
        p = searchEnd;
        break;
      }
      p = hash;
      if (p[-1] == '\n' && end - p >= static_cast<std::ptrdiff_t>(markerSize) &&
          std::memcmp(p, marker, markerSize) == 0) {
        blank(p, fromOffset + (p - from));
        p += markerSize;
      } else {
        // A comment, or a '#' within a line: the rest of its line holds
        // no marker line.
        char* const lineEnd =
            static_cast<char*>(std::memchr(p, '\n', searchEnd - p));
        p = lineEnd ? lineEnd + 1 : searchEnd;
      }
    }
    writeSpan();
    return p;
  }

  void blank(char* at, std::int64_t offset) {
    if (!merged_) {
      writeAt(fd_, blankLine, markerSize, offset);
      return;
    }
    std::memcpy(at, blankLine, markerSize);
    if (span_ && offset - spanEnd_ > mergeDistance) writeSpan();
    if (!span_) {
      span_ = at;
      spanStart_ = offset;
    }
    spanEnd_ = offset + static_cast<std::int64_t>(markerSize);
  }

  // The merged markers so far, with the bytes between them.
  void writeSpan() {
    if (!span_) return;
    writeAt(fd_, span_, static_cast<std::size_t>(spanEnd_ - spanStart_),
            spanStart_);
    span_ = nullptr;
  }

  int fd_;
  bool merged_;
  // The block on a page boundary, as the system copies fastest, with the
  // carried bytes just before it.
  std::unique_ptr<char, decltype(&std::free)> buffer_{
      static_cast<char*>(std::aligned_alloc(4096, 4096 + blockSize)),
      &std::free};
  char* block_ = buffer_.get() + 4096;
  std::size_t carried_ = 0;       // bytes before `block_` still to search
  std::int64_t blockOffset_ = 0;  // file offset of `block_`
  char* span_ = nullptr;          // a merged write under way
  std::int64_t spanStart_ = 0;
  std::int64_t spanEnd_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bool merged = argc == 3 && std::strcmp(argv[1], "--merged") == 0;
  if (argc != 2 && !merged) {
    std::fprintf(stderr, "usage: pwb_floor [--merged] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const int fd = open(path, O_RDWR);
  if (fd < 0) fail(path);
  Floor(fd, merged).run();
  if (close(fd) != 0) fail("close");
  return 0;
}
