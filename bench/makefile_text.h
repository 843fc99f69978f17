#pragma once

// PWB project makefiles and status files for the benchmarks, from a seeded
// generator, so that every run measures the same bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace pwb::bench {

// splitmix64: the same numbers on every machine and compiler, which no
// standard distribution promises.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // A number from low to high, both included.
  std::uint64_t between(std::uint64_t low, std::uint64_t high) {
    return low + next() % (high - low + 1);
  }

 private:
  std::uint64_t state_;
};

inline constexpr std::uint64_t workloadSeed = 19931115;

// The line objrub blanks.
inline constexpr std::string_view markerLine = "#$(OBJS)";

// Where the lines go; each is ended by CR LF.
class LineSink {
 public:
  virtual ~LineSink() = default;
  void line(std::string_view text) {
    put(text);
    put("\r\n");
    written_ += text.size() + 2;
    ++lines_;
  }
  std::uint64_t written() const { return written_; }
  std::uint64_t lines() const { return lines_; }

 protected:
  virtual void put(std::string_view bytes) = 0;

 private:
  std::uint64_t written_ = 0;
  std::uint64_t lines_ = 0;
};

class TextSink final : public LineSink {
 public:
  std::string text;

 protected:
  void put(std::string_view bytes) override { text += bytes; }
};

// What a makefile's comment lines are like. `ruled`: notes, rules drawn
// across the file with `#` or `-`, a directive or a setting put aside;
// `setAside`: few rules, more lines of the file put aside, among them
// lines as long as the marker, `#$(SBRS)`, and `#$(OBJS):`.
enum class CommentShape { ruled, setAside };

// A makefile of at least `size` bytes, as PWB writes them, with the DEBUG
// setting (DEBUG = 0) on line `debugLine` (3 to 5). With `markerEvery`
// above 0, a link rule whose debug half names the objects through the
// marker line #$(OBJS) follows about every that many lines; otherwise
// there is one link rule, marked only when `marked`.
void writeMakefile(LineSink& out, const std::string& project,
                   std::uint64_t size, int debugLine, std::uint64_t markerEvery,
                   bool marked, Random& random,
                   CommentShape comments = CommentShape::ruled);

// A status file whose build section sets DEBUG to "0".
void writeStatusFile(LineSink& out, const std::string& project, Random& random);

}  // namespace pwb::bench
