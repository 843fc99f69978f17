// The steps of the AVX-512 filter, built over an emulation of the
// processor's operations and checked against the portable filter's, so
// that a machine without AVX-512 checks them too; where the processor
// has AVX-512, the filter itself is checked with the others in
// special_bytes_test.
#include <gtest/gtest.h>
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/files/special_bytes.h"

#define PWB_AVX512_CODE inline
#define PWB_AVX512_KERNEL emulated_avx512

namespace pwb::emulated_avx512 {

using Bytes = simde__m512i;

inline Bytes load(const char* bytes) { return simde_mm512_loadu_si512(bytes); }

inline Bytes broadcast(char value) { return simde_mm512_set1_epi8(value); }

using Marks = std::uint64_t;

inline Marks equal(Bytes bytes, Bytes values) {
  return simde_mm512_cmpeq_epi8_mask(bytes, values);
}

inline Bytes lookUp(Bytes table, Bytes bytes) {
  return simde_mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, bytes, table);
}

inline Marks either(Marks a, Marks b) { return a | b; }

inline Marks differ(Marks a, Marks b) { return a ^ b; }

inline bool any(Marks marks) { return marks != 0; }

inline std::uint64_t bits(Marks marks) { return marks; }

}  // namespace pwb::emulated_avx512

#include "common/files/special_bytes_avx512.h"

namespace pwb {
namespace {

using Portable = LineShapeFilter<PortableLanes>;

// A buffer of `size` bytes at a cache line's start, with room before it.
struct Buffer {
  explicit Buffer(const std::string& bytes) : storage(bytes.size() + 128) {
    const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    data = storage.data() + 64 + (64 - base % 64) % 64;
    std::memcpy(data, bytes.data(), bytes.size());
  }
  std::vector<char> storage;
  char* data;
};

void expectSameAsPortable(const std::string& bytes, std::size_t chunks,
                          const std::string& text) {
  const Buffer buffer(bytes);
  const TextShape shape(text);
  const Portable portable(shape);
  const char* from = buffer.data + 1;
  for (std::size_t i = 0; i < chunks; ++i) {
    const char* chunk = from + 64 * i;
    ASSERT_EQ(emulated_avx512::holdsStopBytes(shape, chunk),
              portable.holdsStopBytes(chunk))
        << "chunk " << i << ", first " << int(text[0]);
    ASSERT_EQ(emulated_avx512::mayStopIn(shape, chunk),
              portable.mayStopIn(chunk))
        << "chunk " << i << ", first " << int(text[0]);
  }
  for (std::size_t start = 0; start <= chunks; ++start)
    for (std::size_t end = start; end <= chunks; end += 3)
      ASSERT_EQ(
          emulated_avx512::find(shape, from + 64 * start, from + 64 * end),
          portable.find(from + 64 * start, from + 64 * end))
          << "from chunk " << start << " to " << end;
}

TEST(EmulatedAvx512Filter, AgreesWithThePortableOneOnEveryFirstCharacter) {
  // Lines of every length, some of the text, some of its shape put aside,
  // and now and then an unusual byte; the text's first character any byte
  // (those whose low six bits are NUL's or Ctrl-Z's compared apart).
  std::mt19937 random(11);
  constexpr std::size_t chunks = 13;
  for (int first = 0; first < 256; ++first) {
    for (int round = 0; round < 12; ++round) {
      std::string text(1 + random() % 20, 'a');
      text[0] = static_cast<char>(first);
      std::string bytes = "\n";
      while (bytes.size() < 1 + 64 * chunks + 64) {
        const auto kind = random() % 8;
        std::string line = kind == 0   ? text
                           : kind == 1 ? text.substr(0, text.size() - 1) + "b"
                                       : std::string(random() % 30, 'a');
        if (kind == 2 && !line.empty()) line[0] = static_cast<char>(first);
        if (random() % 40 == 0 && !line.empty())
          line[random() % line.size()] = "\0\x1a\n\r\x8a\x9a"[random() % 6];
        bytes += line + "\r\n";
      }
      expectSameAsPortable(bytes, chunks, text);
      if (HasFailure()) return;
    }
  }
}

TEST(EmulatedAvx512Filter, AgreesOnEveryByteValueAtEveryPlace) {
  // Quiet lines of the text itself, then one byte changed anywhere, the
  // byte before the chunks and after them included.
  const std::string text = "#$(OBJS)";
  std::string quiet = "\n";
  while (quiet.size() < 1 + 64 * 4 + 64)
    quiet += "abcdefghij\r\n" + text + "\r\n";
  for (std::size_t place = 0; place < 1 + 64 * 4 + 16; ++place) {
    for (int value = 0; value < 256; ++value) {
      std::string bytes = quiet;
      bytes[place] = static_cast<char>(value);
      expectSameAsPortable(bytes, 4, text);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace pwb
