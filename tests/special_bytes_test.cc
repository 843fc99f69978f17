#include "common/files/special_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pwb {
namespace {

ChunkBytes classifyOneByOne(const char* chunk) {
  ChunkBytes found;
  for (std::size_t i = 0; i < specialChunkSize; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (static_cast<unsigned char>(chunk[i])) {
      case '\r':
        found.cr |= bit;
        break;
      case '\n':
        found.lf |= bit;
        break;
      case 0x00:
      case 0x1a:
        found.nulOrCtrlZ |= bit;
        break;
      default:
        break;
    }
  }
  return found;
}

struct Classifier {
  const char* name;
  ChunkBytes (*classify)(const char*);
  std::uint64_t (*mask)(const char*);
};

std::vector<Classifier> classifiers() {
  std::vector<Classifier> all = {{"portable", classifyChunk<PortableLanes>,
                                  specialByteMask<PortableLanes>}};
#ifdef PWB_HAVE_SSE2
  all.push_back({"sse2", classifyChunk<Sse2Lanes>, specialByteMask<Sse2Lanes>});
#endif
#ifdef PWB_HAVE_NEON
  all.push_back({"neon", classifyChunk<NeonLanes>, specialByteMask<NeonLanes>});
#endif
  return all;
}

// Every way of classifying a chunk against the byte-at-a-time answer, with
// the chunk at `offset` bytes into an aligned buffer.
void expectAllAgree(const std::array<char, 64>& bytes, std::size_t offset) {
  alignas(64) char buffer[64 + 64];
  std::memcpy(buffer + offset, bytes.data(), bytes.size());
  const char* chunk = buffer + offset;
  const ChunkBytes expected = classifyOneByOne(chunk);
  for (const Classifier& c : classifiers()) {
    EXPECT_EQ(c.classify(chunk), expected) << c.name << " at offset " << offset;
    EXPECT_EQ(c.mask(chunk), expected.special())
        << c.name << " at offset " << offset;
  }
}

TEST(SpecialBytes, EveryByteValueAtEveryPositionOfAChunk) {
  // Each of the 256 values, the high-bit ones among them (8Dh, 8Ah, 9Ah and
  // 80h differ from a special byte only in their top bit), in a chunk of
  // plain text and in one full of specials, at each of the 64 places.
  for (const char background : {'x', '\r', '\0'}) {
    for (std::size_t position = 0; position < 64; ++position) {
      for (int value = 0; value < 256; ++value) {
        std::array<char, 64> bytes;
        bytes.fill(background);
        bytes[position] = static_cast<char>(value);
        expectAllAgree(bytes, position % 17);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(SpecialBytes, AnyAlignmentAndRandomChunks) {
  std::mt19937 random(1);
  // Specials and their high-bit look-alikes, thick enough that most chunks
  // hold several of each.
  const std::array<char, 12> mix = {'\r',   '\n',   '\0',   '\x1a',
                                    '\x8d', '\x8a', '\x80', '\x9a',
                                    '\xff', 'a',    ' ',    '\t'};
  for (int round = 0; round < 2000; ++round) {
    std::array<char, 64> bytes;
    for (char& byte : bytes)
      byte = random() % 3 == 0 ? static_cast<char>(random())
                               : mix[random() % mix.size()];
    expectAllAgree(bytes, static_cast<std::size_t>(round % 64));
    if (HasFailure()) return;
  }
}

// The two steps of a filter, byte by byte; the byte before a chunk counts
// for its first byte, the bytes up to a text's length after it for the
// shape.
bool unusualAt(const char* p) {
  return *p == '\0' || *p == '\x1a' || (*p == '\n') != (p[-1] == '\r');
}

bool stopBytesOneByOne(const char* chunk, const TextShape& shape) {
  for (std::size_t i = 0; i < specialChunkSize; ++i)
    if (unusualAt(chunk + i) || chunk[i] == shape.first) return true;
  return false;
}

bool shapeStopsOneByOne(const char* chunk, const TextShape& shape) {
  for (std::size_t i = 0; i < specialChunkSize; ++i) {
    const char* p = chunk + i;
    if (unusualAt(p) ||
        (p[-1] == '\n' && std::string_view(p, shape.length) == shape.text &&
         p[shape.length] == '\r'))
      return true;
  }
  return false;
}

struct FilterUnderTest {
  const char* name;
  bool (*holdsStopBytes)(const char* chunk, const TextShape& shape);
  bool (*mayStopIn)(const char* chunk, const TextShape& shape);
  const char* (*find)(const char* from, const char* end,
                      const TextShape& shape);
};

template <class Filter>
FilterUnderTest filterUnderTest(const char* name) {
  return {name,
          [](const char* chunk, const TextShape& shape) {
            return Filter(shape).holdsStopBytes(chunk);
          },
          [](const char* chunk, const TextShape& shape) {
            return Filter(shape).mayStopIn(chunk);
          },
          [](const char* from, const char* end, const TextShape& shape) {
            return Filter(shape).find(from, end);
          }};
}

std::vector<FilterUnderTest> filters() {
  std::vector<FilterUnderTest> all = {
      filterUnderTest<LineShapeFilter<PortableLanes>>("portable")};
#ifdef PWB_HAVE_SSE2
  all.push_back(filterUnderTest<LineShapeFilter<Sse2Lanes>>("sse2"));
#endif
#ifdef PWB_HAVE_AVX2
  if (hasAvx2()) all.push_back(filterUnderTest<LineShapeFilterAvx2>("avx2"));
#endif
#ifdef PWB_HAVE_AVX512
  if (hasAvx512())
    all.push_back(filterUnderTest<LineShapeFilterAvx512>("avx512"));
#endif
#ifdef PWB_HAVE_NEON
  all.push_back(filterUnderTest<LineShapeFilter<NeonLanes>>("neon"));
#endif
  return all;
}

// Plain text in lines of nine: seven letters, CR, LF.
std::string quietText(std::size_t size) {
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = i % 9 == 7 ? '\r' : i % 9 == 8 ? '\n' : 'x';
  return text;
}

// Bytes in a buffer of their own, at a cache line's start.
class AlignedBytes {
 public:
  explicit AlignedBytes(const std::string& bytes)
      : storage_(bytes.size() + 64) {
    const auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
    data_ = storage_.data() + (64 - base % 64) % 64;
    std::copy(bytes.begin(), bytes.end(), data_);
  }
  const char* data() const { return data_; }

 private:
  std::vector<char> storage_;
  char* data_;
};

// Both steps of every filter against the byte-by-byte answer, for the
// chunk that starts `before` bytes into `bytes`, placed at `offset` bytes
// into an aligned buffer.
void expectSameSteps(const std::string& bytes, std::size_t before,
                     std::size_t offset, const TextShape& shape) {
  const AlignedBytes buffer(std::string(offset, 'o') + bytes);
  const char* chunk = buffer.data() + offset + before;
  const bool stops = stopBytesOneByOne(chunk, shape);
  const bool shaped = shapeStopsOneByOne(chunk, shape);
  for (const FilterUnderTest& f : filters()) {
    EXPECT_EQ(f.holdsStopBytes(chunk, shape), stops)
        << f.name << " at offset " << offset << ", first "
        << int(static_cast<unsigned char>(shape.first));
    EXPECT_EQ(f.mayStopIn(chunk, shape), shaped)
        << f.name << " at offset " << offset << ", first "
        << int(static_cast<unsigned char>(shape.first)) << ", length "
        << shape.length;
  }
}

TEST(LineShapeFilter, EveryByteValueAtEveryPlaceOfAChunk) {
  // Plain text with paired CR LFs, then one byte changed, the byte before
  // the chunk and those a text's length after it included: each value is
  // a stop byte exactly when it is one of the listed ones or breaks a
  // pair, also when it differs from one only in its top bit, and the first
  // character may be any byte (its low bits those of NUL or Ctrl-Z among
  // them). A text of seven x's is every quiet line, until the change.
  for (const std::size_t length : {1u, 7u, 8u, 9u, 26u}) {
    const std::string quiet = quietText(1 + 64 + length);
    for (std::size_t place = 0; place < quiet.size(); ++place) {
      for (int value = 0; value < 256; ++value) {
        std::string bytes = quiet;
        bytes[place] = static_cast<char>(value);
        for (const int first :
             {value, 0x23, 0x20, 0x80, 0xff, 0x2a, 0x3a, 0x40, 0x5a, 0x78}) {
          std::string text(length, 'x');
          text[0] = static_cast<char>(first);
          expectSameSteps(bytes, 1, place % 64, TextShape(text));
          if (HasFailure()) return;
        }
      }
    }
  }
}

// How a line near the text is made from it.
enum class Change { none, shorter, longer, lastByte, middleByte };

// A chunk's bytes after one byte before it, with the line made from
// `text` by `change` after a LF at `place`, ended by CR LF.
std::string lineAtPlace(const std::string& text, Change change,
                        std::size_t place) {
  std::string bytes(1 + 64 + 64 + text.size() + 2, 'q');
  const std::size_t at = 1 + place;
  // The byte before the chunk is only ever looked at as the byte before
  // its first.
  bytes[at - 1] = '\n';
  if (at >= 2) bytes[at - 2] = '\r';
  const std::size_t length = change == Change::shorter  ? text.size() - 1
                             : change == Change::longer ? text.size() + 1
                                                        : text.size();
  bytes.replace(at, text.size(), text);
  if (change == Change::lastByte) bytes[at + text.size() - 1] ^= 0x10;
  if (change == Change::middleByte) bytes[at + text.size() / 2] ^= 0x01;
  bytes[at + length] = '\r';
  bytes[at + length + 1] = '\n';
  return bytes;
}

TEST(LineShapeFilter, ALineShapedLikeTheTextAtEveryPlace) {
  // The text after a LF, with a CR where it ends, at each place of the
  // chunk; lines one byte too short or too long, which only the first step
  // sees; and lines of the text's shape put aside, its last byte or one
  // in its middle changed, which the second step passes over.
  for (const std::string& text :
       {std::string("#$(OBJS)"), std::string("DEBUG = 0"), std::string("D"),
        std::string("    build: macro DEBUG \"0\"")}) {
    const TextShape shape(text);
    for (const Change change : {Change::none, Change::shorter, Change::longer,
                                Change::lastByte, Change::middleByte}) {
      if (change == Change::shorter && text.size() == 1) continue;
      for (std::size_t place = 0; place < 64; ++place) {
        expectSameSteps(lineAtPlace(text, change, place), 1, place % 32, shape);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(LineShapeFilter, RandomChunks) {
  std::mt19937 random(2);
  const std::array<char, 8> mix = {'\r',   '\n',   'a', '#',
                                   '\x8d', '\x8a', ' ', '\0'};
  for (int round = 0; round < 20000; ++round) {
    std::string text(1 + random() % 30, 'a');
    std::string bytes(1 + 64 + text.size(), 'a');
    // Mostly CR LF pairs and text, so that many chunks hold no stop byte;
    // lines of every length, so that some are shaped like the text.
    const std::size_t lineLength = 1 + random() % 12;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = random() % 97 == 0                 ? mix[random() % mix.size()]
                 : i % lineLength == lineLength - 1 ? '\r'
                 : i % lineLength == 0              ? '\n'
                 : i % lineLength == 1              ? '#'
                                                    : 'a';
    if (round % 3 == 0)
      for (char& byte : bytes)
        if (random() % 8 == 0) byte = static_cast<char>(random());
    text[0] = mix[random() % mix.size()];
    expectSameSteps(bytes, 1, static_cast<std::size_t>(round % 64),
                    TextShape(text));
    if (HasFailure()) return;
  }
}

// The first chunk from `from` up to `end` that both steps send the search
// to, byte by byte.
const char* firstStopOneByOne(const char* from, const char* end,
                              const TextShape& shape) {
  while (from != end &&
         !(stopBytesOneByOne(from, shape) && shapeStopsOneByOne(from, shape)))
    from += 64;
  return from;
}

// Chunks of quiet lines after a first line of `shift` bytes, a comment
// beginning with the marker's first character in every fifth line, and
// `stop` as line number `line`.
std::string linesWithAStop(std::size_t shift, std::size_t line,
                           const std::string& stop, std::size_t size) {
  std::string bytes = "\n" + std::string(shift, 'y') + "\r\n";
  for (std::size_t i = 0; bytes.size() < size; ++i)
    bytes += i == line    ? stop + "\r\n"
             : i % 5 == 2 ? "# note\r\n"
                          : "xxxxxxx\r\n";
  return bytes;
}

TEST(LineShapeFilter, FindsTheFirstChunkThatMayHoldAStop) {
  // Eleven chunks of quiet lines, comments now and then, and one line that
  // must stop the search at each place: every filter sends the search to
  // the chunk that holds it, whichever of the groups of four it falls in,
  // and passes over the comments before it.
  const std::string text = "#$(OBJS)";
  const TextShape shape(text);
  constexpr std::size_t chunks = 11;
  // Each stop line, and where in it the byte that stops the search is: a
  // lone CR shows at the byte after it.
  const std::pair<std::string, std::size_t> stops[] = {
      {text, 0},
      {std::string("ab\0cd", 5), 2},
      {"ab\ncd", 2},
      {"ab\rcd", 3},
      {"ab\x1a", 2}};
  for (const auto& [stop, decisive] : stops) {
    for (std::size_t shift = 0; shift < 9; ++shift) {
      for (std::size_t line = 0; line < chunks * 64 / 9; ++line) {
        const std::string bytes =
            linesWithAStop(shift, line, stop, 1 + chunks * 64 + 64);
        const AlignedBytes buffer(bytes);
        const char* from = buffer.data() + 1;
        const char* end = from + chunks * 64;
        const char* expected = firstStopOneByOne(from, end, shape);
        // The chunk of the byte that stops it, unless that lies past the
        // end.
        const std::size_t stopAt = bytes.find(stop + "\r\n") - 1 + decisive;
        EXPECT_EQ(
            expected - from,
            std::min(static_cast<std::ptrdiff_t>(stopAt / 64 * 64), end - from))
            << "stop " << stopAt;
        for (const FilterUnderTest& f : filters())
          EXPECT_EQ(f.find(from, end, shape) - from, expected - from)
              << f.name << ", stop at " << stopAt;
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace pwb
