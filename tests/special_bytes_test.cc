#include "common/files/special_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace pwb {
namespace {

ChunkBytes classifyOneByOne(const char* chunk, char wanted) {
  ChunkBytes found;
  for (std::size_t i = 0; i < specialChunkSize; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (chunk[i] == wanted) found.wanted |= bit;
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
  ChunkBytes (*classify)(const char*, char);
  std::uint64_t (*mask)(const char*);
};

std::vector<Classifier> classifiers() {
  std::vector<Classifier> all = {
      {"portable", classifyChunkPortable, specialByteMaskPortable}};
#ifdef PWB_HAVE_SSE2
  all.push_back({"sse2", classifyChunkSse2, specialByteMaskSse2});
#endif
#ifdef PWB_HAVE_AVX2
  if (hasAvx2()) all.push_back({"avx2", classifyChunkAvx2, nullptr});
#endif
#ifdef PWB_HAVE_NEON
  all.push_back({"neon", classifyChunkNeon, specialByteMaskNeon});
#endif
  return all;
}

// Whether a chunk holds a stop byte for lines beginning with `first`, byte
// by byte; the byte before the chunk counts for its first byte.
bool stopsOneByOne(const char* chunk, char first) {
  for (std::size_t i = 0; i < specialChunkSize; ++i) {
    const char c = chunk[i];
    if (c == '\0' || c == '\x1a' || c == first ||
        (c == '\n') != (chunk[i - 1] == '\r'))
      return true;
  }
  return false;
}

#ifdef PWB_HAVE_AVX2
[[gnu::target("avx2")]] bool stopsAvx2(const char* chunk, char first) {
  return StopBytesAvx2(first).anyIn(chunk);
}
#endif

struct StopTest {
  const char* name;
  bool (*anyIn)(const char* chunk, char first);
};

std::vector<StopTest> stopTests() {
  std::vector<StopTest> all;
#ifdef PWB_HAVE_SSE2
  all.push_back({"sse2", [](const char* chunk, char first) {
                   return StopBytesSse2(first).anyIn(chunk);
                 }});
#endif
#ifdef PWB_HAVE_AVX2
  if (hasAvx2()) all.push_back({"avx2", stopsAvx2});
#endif
#ifdef PWB_HAVE_NEON
  all.push_back({"neon", [](const char* chunk, char first) {
                   return StopBytesNeon(first).anyIn(chunk);
                 }});
#endif
  return all;
}

// Every stop test against the byte-by-byte answer, with the chunk (and the
// byte before it) at `offset` bytes into an aligned buffer.
void expectSameStops(const std::array<char, 65>& bytes, std::size_t offset,
                     char first) {
  alignas(64) char buffer[64 + 65];
  std::memcpy(buffer + offset, bytes.data(), bytes.size());
  const char* chunk = buffer + offset + 1;
  const bool expected = stopsOneByOne(chunk, first);
  for (const StopTest& t : stopTests())
    EXPECT_EQ(t.anyIn(chunk, first), expected)
        << t.name << " at offset " << offset << ", first "
        << int(static_cast<unsigned char>(first));
}

// Every way of classifying a chunk against the byte-at-a-time answer, with
// the chunk at `offset` bytes into an aligned buffer.
void expectAllAgree(const std::array<char, 64>& bytes, std::size_t offset,
                    char wanted) {
  alignas(64) char buffer[64 + 64];
  std::memcpy(buffer + offset, bytes.data(), bytes.size());
  const char* chunk = buffer + offset;
  const ChunkBytes expected = classifyOneByOne(chunk, wanted);
  for (const Classifier& c : classifiers()) {
    EXPECT_EQ(c.classify(chunk, wanted), expected)
        << c.name << " at offset " << offset << ", wanted "
        << int(static_cast<unsigned char>(wanted));
    if (c.mask) {
      EXPECT_EQ(c.mask(chunk), expected.special())
          << c.name << " at offset " << offset;
    }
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
        // The byte asked for: the one put in, and one that is not there.
        expectAllAgree(bytes, 0, static_cast<char>(value));
        expectAllAgree(bytes, 0, '#');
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
    expectAllAgree(bytes, static_cast<std::size_t>(round % 64),
                   mix[random() % mix.size()]);
    if (HasFailure()) return;
  }
}

TEST(StopBytes, EveryByteValueAtEveryPlaceOfAChunk) {
  // Plain text with paired CR LFs, then one byte changed, the byte before
  // the chunk included: each value is a stop byte exactly when it is one of
  // the listed ones or breaks a pair, also when it differs from one only in
  // its top bit, and the first character may be any byte.
  std::array<char, 65> quiet;
  for (std::size_t i = 0; i < quiet.size(); ++i)
    quiet[i] = i % 9 == 7 ? '\r' : i % 9 == 8 ? '\n' : 'x';
  for (std::size_t place = 0; place < quiet.size(); ++place) {
    for (int value = 0; value < 256; ++value) {
      std::array<char, 65> bytes = quiet;
      bytes[place] = static_cast<char>(value);
      for (const int first : {value, 0x23, 0x20, 0x80, 0xff, 0x2a, 0x3a}) {
        expectSameStops(bytes, place % 64, static_cast<char>(first));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(StopBytes, RandomChunks) {
  std::mt19937 random(2);
  const std::array<char, 8> mix = {'\r',   '\n',   'a', '#',
                                   '\x8d', '\x8a', ' ', '\0'};
  for (int round = 0; round < 20000; ++round) {
    std::array<char, 65> bytes;
    // Mostly CR LF pairs and text, so that many chunks hold no stop byte.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = random() % 97 == 0 ? mix[random() % mix.size()]
                 : i % 11 == 5      ? '\r'
                 : i % 11 == 6      ? '\n'
                                    : 'a';
    if (round % 3 == 0)
      for (char& byte : bytes)
        if (random() % 8 == 0) byte = static_cast<char>(random());
    expectSameStops(bytes, static_cast<std::size_t>(round % 64),
                    mix[random() % mix.size()]);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace pwb
