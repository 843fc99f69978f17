#pragma once

// The byte searches under the line scanner, for its own .cc files: the
// bytes that decide where lines end, found 64 at a time as bit masks, and
// the filter that passes over the chunks of a block in which a search for
// one line has nothing to look at.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/files/same_text.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <immintrin.h>
#define PWB_HAVE_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
// AVX2 and AVX-512 code is compiled beside the rest and chosen at run time.
#define PWB_HAVE_AVX2 1
#define PWB_HAVE_AVX512 1
#endif
#endif

// Every 64-bit ARM processor has NEON; the masks below are laid out for its
// usual little-endian byte order.
#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)
#include <arm_neon.h>
#define PWB_HAVE_NEON 1
#endif

// The chunk loops have a fixed, small count and are worth unrolling even
// where the optimiser would not.
#if defined(__GNUC__) || defined(__clang__)
#define PWB_UNROLL _Pragma("GCC unroll 8")
#else
#define PWB_UNROLL
#endif

namespace pwb {

// The bytes at which the line reader has to decide something are CR, LF,
// NUL and Ctrl-Z; every other byte is plain text and only passed over. The
// scanner finds them 64 bytes at a time, as bit masks in which bit i stands
// for byte i of the chunk, instead of looking at each byte.
inline constexpr std::size_t specialChunkSize = 64;

// Where the special bytes of one chunk stand, by kind.
struct ChunkBytes {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t nulOrCtrlZ = 0;

  std::uint64_t special() const { return cr | lf | nulOrCtrlZ; }
  friend bool operator==(const ChunkBytes&, const ChunkBytes&) = default;
};

// Each instruction set every processor of its kind has is a set of lanes:
// a vector of `width` bytes, compared with one value at a time into a
// vector that marks the bytes equal to it, combined, and turned into one
// bit a byte. Everything below that is written once is written over them.

namespace special_bytes_detail {

inline constexpr std::uint64_t everyByte(unsigned char value) {
  return 0x0101010101010101ull * value;
}

}  // namespace special_bytes_detail

// A word of eight bytes at a time, on any machine: a byte that matches
// gets its top bit set.
struct PortableLanes {
  using Vector = std::uint64_t;
  static constexpr std::size_t width = 8;

  // Eight bytes in memory order, the first in the lowest bits, on any byte
  // order.
  static Vector load(const char* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t word;
      std::memcpy(&word, bytes, sizeof word);
      return word;
    } else {
      std::uint64_t word = 0;
      for (int i = 7; i >= 0; --i)
        word = (word << 8) | static_cast<unsigned char>(bytes[i]);
      return word;
    }
  }
  // Exact, with no carry from one byte into the next.
  static Vector equal(Vector bytes, unsigned char value) {
    constexpr std::uint64_t low7 = special_bytes_detail::everyByte(0x7f);
    const std::uint64_t x = bytes ^ special_bytes_detail::everyByte(value);
    return ~(((x & low7) + low7) | x | low7);
  }
  static Vector either(Vector a, Vector b) { return a | b; }
  static Vector both(Vector a, Vector b) { return a & b; }
  static Vector differ(Vector a, Vector b) { return a ^ b; }
  static Vector none() { return 0; }
  static bool any(Vector marks) { return marks != 0; }
  // The marks of a chunk's eight words as its 64 bits. Each partial
  // product of the multiplication lands on a bit of its own, so none
  // carries into the top byte.
  static std::uint64_t bits(const Vector (&marks)[specialChunkSize / width]) {
    std::uint64_t mask = 0;
    PWB_UNROLL for (std::size_t i = 0; i < specialChunkSize / width; ++i)
        mask |= (((marks[i] >> 7) * 0x0102040810204080ull) >> 56) << (8 * i);
    return mask;
  }
};

#ifdef PWB_HAVE_SSE2
// SSE2, which every x86-64 processor has.
struct Sse2Lanes {
  using Vector = __m128i;
  static constexpr std::size_t width = 16;

  static Vector load(const char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }
  static Vector equal(Vector bytes, unsigned char value) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
  }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static Vector differ(Vector a, Vector b) { return _mm_xor_si128(a, b); }
  static Vector none() { return _mm_setzero_si128(); }
  static bool any(Vector marks) { return _mm_movemask_epi8(marks) != 0; }
  static std::uint64_t bits(const Vector (&marks)[specialChunkSize / width]) {
    std::uint64_t mask = 0;
    PWB_UNROLL for (std::size_t i = 0; i < specialChunkSize / width; ++i)
        mask |= static_cast<std::uint64_t>(
                    static_cast<std::uint32_t>(_mm_movemask_epi8(marks[i])))
                << (16 * i);
    return mask;
  }
};
#endif

#ifdef PWB_HAVE_NEON
// NEON, which every 64-bit ARM processor has.
struct NeonLanes {
  using Vector = uint8x16_t;
  static constexpr std::size_t width = 16;

  static Vector load(const char* bytes) {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(bytes));
  }
  static Vector equal(Vector bytes, unsigned char value) {
    return vceqq_u8(bytes, vdupq_n_u8(value));
  }
  static Vector either(Vector a, Vector b) { return vorrq_u8(a, b); }
  static Vector both(Vector a, Vector b) { return vandq_u8(a, b); }
  static Vector differ(Vector a, Vector b) { return veorq_u8(a, b); }
  static Vector none() { return vdupq_n_u8(0); }
  static bool any(Vector marks) { return vmaxvq_u8(marks) != 0; }
  // NEON has no instruction that gathers the top bits of a vector: each
  // byte keeps the bit of its place within eight, and three rounds of
  // pairwise adds fold the 64 bytes into the eight bytes of one mask.
  static std::uint64_t bits(const Vector (&marks)[specialChunkSize / width]) {
    const uint8x16_t place = {1, 2, 4, 8, 16, 32, 64, 128,
                              1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t b01 =
        vpaddq_u8(vandq_u8(marks[0], place), vandq_u8(marks[1], place));
    const uint8x16_t b23 =
        vpaddq_u8(vandq_u8(marks[2], place), vandq_u8(marks[3], place));
    uint8x16_t all = vpaddq_u8(b01, b23);
    all = vpaddq_u8(all, all);
    return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
  }
};
#endif

// The lanes every processor of this kind has.
#if defined(PWB_HAVE_SSE2)
using BaselineLanes = Sse2Lanes;
#elif defined(PWB_HAVE_NEON)
using BaselineLanes = NeonLanes;
#else
using BaselineLanes = PortableLanes;
#endif

// The special bytes of a chunk, by kind.
template <class Lanes>
[[gnu::always_inline]] inline ChunkBytes classifyChunk(const char* chunk) {
  constexpr std::size_t parts = specialChunkSize / Lanes::width;
  typename Lanes::Vector cr[parts];
  typename Lanes::Vector lf[parts];
  typename Lanes::Vector nulOrCtrlZ[parts];
  PWB_UNROLL for (std::size_t i = 0; i < parts; ++i) {
    const auto bytes = Lanes::load(chunk + i * Lanes::width);
    cr[i] = Lanes::equal(bytes, '\r');
    lf[i] = Lanes::equal(bytes, '\n');
    nulOrCtrlZ[i] =
        Lanes::either(Lanes::equal(bytes, 0), Lanes::equal(bytes, 0x1a));
  }
  return {Lanes::bits(cr), Lanes::bits(lf), Lanes::bits(nulOrCtrlZ)};
}

// All special bytes of a chunk, in one mask: what the line reader needs.
template <class Lanes = BaselineLanes>
[[gnu::always_inline]] inline std::uint64_t specialByteMask(const char* chunk) {
  constexpr std::size_t parts = specialChunkSize / Lanes::width;
  typename Lanes::Vector special[parts];
  PWB_UNROLL for (std::size_t i = 0; i < parts; ++i) {
    const auto bytes = Lanes::load(chunk + i * Lanes::width);
    special[i] = Lanes::either(
        Lanes::either(Lanes::equal(bytes, '\r'), Lanes::equal(bytes, '\n')),
        Lanes::either(Lanes::equal(bytes, 0), Lanes::equal(bytes, 0x1a)));
  }
  return Lanes::bits(special);
}

// A search for the lines equal to one text passes over the chunks of a
// block in which it has nothing to look at. It must look at a chunk that
// holds an unusual byte (a NUL, a Ctrl-Z, a LF that does not follow a CR,
// or a byte that is not a LF after a CR, which ends a line alone) or the
// beginning of a line that is the text: the text's bytes after a LF, and
// a CR where the text ends. A filter tests that in two steps: the unusual
// bytes and the text's first character, which most chunks hold none of;
// then, only where it found one, the lines that begin there: first their
// shape (the first character after a LF, and a CR where the text would
// end), which a comment line beginning with the same character seldom
// has, and for a line of that shape its bytes (a line put aside, such as
// `#$(SBRS)` for the marker, has the shape but not the text). It may send
// the search to a chunk with nothing to look at, which costs only time,
// but never passes one over.
//
// A filter reads the byte before a chunk and, for the shape, the bytes up
// to a text's length after each; the search sees that they are there.
struct TextShape {
  std::string_view text;
  char first;
  std::size_t length;
  explicit TextShape(std::string_view line)
      : text(line), first(line.front()), length(line.size()) {}

  // Whether the line at `at`, of the text's shape, holds the text.
  bool holdsTextAt(const char* at) const {
    return sameText({at, length}, text);
  }
  // Whether a line of the text's shape begins at one of the bits of
  // `shaped` (bit i for the byte at chunk + i) that holds the text.
  bool textAtAny(const char* chunk, std::uint64_t shaped) const {
    for (; shaped != 0; shaped &= shaped - 1)
      if (holdsTextAt(chunk + std::countr_zero(shaped))) return true;
    return false;
  }
};

template <class Lanes>
class LineShapeFilter {
 public:
  explicit LineShapeFilter(const TextShape& shape) : shape_(shape) {}

  // The first chunk from `from` up to `end` that may hold something to
  // look at, or `end`; both are chunk boundaries.
  const char* find(const char* from, const char* end) const {
    while (from != end && !(holdsStopBytes(from) && mayStopIn(from)))
      from += specialChunkSize;
    return from;
  }

  // The first step: an unusual byte or the text's first character.
  bool holdsStopBytes(const char* chunk) const {
    return anyIn(chunk, [this](const char* part) {
      const V bytes = Lanes::load(part);
      return Lanes::either(Lanes::either(nulOrCtrlZ(bytes), first(bytes)),
                           unpaired(part));
    });
  }

  // The second step: an unusual byte or a line that is the text.
  bool mayStopIn(const char* chunk) const {
    if (anyIn(chunk, [](const char* part) {
          return Lanes::either(nulOrCtrlZ(Lanes::load(part)), unpaired(part));
        }))
      return true;
    constexpr std::size_t parts = specialChunkSize / Lanes::width;
    V shaped[parts];
    PWB_UNROLL for (std::size_t i = 0; i < parts; ++i) {
      const char* part = chunk + i * Lanes::width;
      shaped[i] =
          Lanes::both(Lanes::both(first(Lanes::load(part)),
                                  Lanes::equal(Lanes::load(part - 1), '\n')),
                      Lanes::equal(Lanes::load(part + shape_.length), '\r'));
    }
    return shape_.textAtAny(chunk, Lanes::bits(shaped));
  }

 private:
  using V = typename Lanes::Vector;

  // Whether `marks` marks a byte of any part of the chunk.
  template <class Marks>
  static bool anyIn(const char* chunk, Marks marks) {
    V found = Lanes::none();
    PWB_UNROLL for (std::size_t i = 0; i < specialChunkSize / Lanes::width; ++i)
        found = Lanes::either(found, marks(chunk + i * Lanes::width));
    return Lanes::any(found);
  }
  static V nulOrCtrlZ(V bytes) {
    return Lanes::either(Lanes::equal(bytes, 0), Lanes::equal(bytes, 0x1a));
  }
  V first(V bytes) const {
    return Lanes::equal(bytes, static_cast<unsigned char>(shape_.first));
  }
  // A LF where the byte before is no CR, or none where it is.
  static V unpaired(const char* part) {
    return Lanes::differ(Lanes::equal(Lanes::load(part), '\n'),
                         Lanes::equal(Lanes::load(part - 1), '\r'));
  }

  TextShape shape_;
};

#ifdef PWB_HAVE_AVX2
// The filter for a processor that has AVX2 (see hasAvx2), written out: it
// is the one that runs on most machines, and four chunks are tested at
// once, since one test of them costs less than four. Its functions are
// called, not inlined, from code built for every processor.
class LineShapeFilterAvx2 {
 public:
  explicit LineShapeFilterAvx2(const TextShape& shape) : shape_(shape) {}

  [[gnu::target("avx2")]] const char* find(const char* from,
                                           const char* end) const;
  // Both steps, for the tests.
  [[gnu::target("avx2")]] bool holdsStopBytes(const char* chunk) const;
  [[gnu::target("avx2")]] bool mayStopIn(const char* chunk) const;

 private:
  TextShape shape_;
};

inline bool hasAvx2() {
  // The search compiled for AVX2 also uses the bit instructions that came
  // with it.
  static const bool available = __builtin_cpu_supports("avx2") &&
                                __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2");
  return available;
}
#endif

#ifdef PWB_HAVE_AVX512
// The filter for a processor that has AVX-512 with byte compares into
// masks (BW) and a byte table of 64 entries (VBMI): a chunk is one vector,
// its bytes' tests are bit masks as the scan's own, and four chunks are
// tested at once. Called, not inlined, from code built for every
// processor.
class LineShapeFilterAvx512 {
 public:
  explicit LineShapeFilterAvx512(const TextShape& shape) : shape_(shape) {}

  const char* find(const char* from, const char* end) const;
  // Both steps, for the tests.
  bool holdsStopBytes(const char* chunk) const;
  bool mayStopIn(const char* chunk) const;

 private:
  TextShape shape_;
};

inline bool hasAvx512() {
  // The processor's word, which also says whether the system saves the
  // vector registers; valgrind, which runs no AVX-512, shows its programs
  // a processor without it, so they take the AVX2 search there.
  static const bool available = hasAvx2() &&
                                __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512vbmi");
  return available;
}
#endif

}  // namespace pwb
