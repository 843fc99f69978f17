#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <immintrin.h>
#define PWB_HAVE_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
// AVX2 code is compiled beside the rest and chosen at run time.
#define PWB_HAVE_AVX2 1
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

// Where the special bytes of one chunk stand, by kind, and where a byte
// that a search asks for stands.
struct ChunkBytes {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t nulOrCtrlZ = 0;
  std::uint64_t wanted = 0;

  std::uint64_t special() const { return cr | lf | nulOrCtrlZ; }
  friend bool operator==(const ChunkBytes&, const ChunkBytes&) = default;
};

// A search for the lines that begin with one character can pass over a
// chunk without a stop byte: a NUL, a Ctrl-Z, that character, a LF that
// does not follow a CR, or a byte that is not a LF after a CR (the CR ends
// a line alone). The StopBytes classes answer whether a chunk holds one,
// looking at the byte before the chunk too, which must be readable; they
// answer exactly, only faster than a classification.

namespace special_bytes_detail {

inline constexpr std::uint64_t everyByte(unsigned char value) {
  return 0x0101010101010101ull * value;
}

// Eight bytes in memory order, the first in the lowest bits, on any byte
// order.
inline std::uint64_t loadLittleEndian(const char* bytes) {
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

// The top bit of each byte of `word` that equals `value`; exact, with no
// carry from one byte into the next.
inline std::uint64_t bytesEqual(std::uint64_t word, unsigned char value) {
  constexpr std::uint64_t low7 = everyByte(0x7f);
  const std::uint64_t x = word ^ everyByte(value);
  return ~(((x & low7) + low7) | x | low7);
}

// The eight top bits of `bytes` as one byte, the first byte's lowest: each
// partial product of the multiplication lands on a bit of its own, so none
// carries into the top byte.
inline std::uint64_t gatherTopBits(std::uint64_t bytes) {
  return ((bytes >> 7) * 0x0102040810204080ull) >> 56;
}

#ifdef PWB_HAVE_SSE2
inline std::uint64_t movemask16(__m128i bytes) {
  return static_cast<std::uint64_t>(
      static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)));
}
#endif

}  // namespace special_bytes_detail

// A word at a time, on any machine.
inline ChunkBytes classifyChunkPortable(const char* chunk, char wanted) {
  using namespace special_bytes_detail;
  ChunkBytes found;
  PWB_UNROLL for (std::size_t word = 0; word < specialChunkSize / 8; ++word) {
    const std::uint64_t bytes = loadLittleEndian(chunk + 8 * word);
    const auto shift = static_cast<unsigned>(8 * word);
    found.cr |= gatherTopBits(bytesEqual(bytes, '\r')) << shift;
    found.lf |= gatherTopBits(bytesEqual(bytes, '\n')) << shift;
    found.nulOrCtrlZ |=
        gatherTopBits(bytesEqual(bytes, 0) | bytesEqual(bytes, 0x1a)) << shift;
    found.wanted |=
        gatherTopBits(bytesEqual(bytes, static_cast<unsigned char>(wanted)))
        << shift;
  }
  return found;
}

inline std::uint64_t specialByteMaskPortable(const char* chunk) {
  using namespace special_bytes_detail;
  std::uint64_t mask = 0;
  PWB_UNROLL for (std::size_t word = 0; word < specialChunkSize / 8; ++word) {
    const std::uint64_t bytes = loadLittleEndian(chunk + 8 * word);
    const std::uint64_t found = bytesEqual(bytes, '\r') |
                                bytesEqual(bytes, '\n') | bytesEqual(bytes, 0) |
                                bytesEqual(bytes, 0x1a);
    mask |= gatherTopBits(found) << (8 * word);
  }
  return mask;
}

#ifdef PWB_HAVE_SSE2
// SSE2, which every x86-64 processor has.
inline ChunkBytes classifyChunkSse2(const char* chunk, char wanted) {
  using namespace special_bytes_detail;
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrlZ = _mm_set1_epi8(0x1a);
  const __m128i asked = _mm_set1_epi8(wanted);
  ChunkBytes found;
  PWB_UNROLL for (std::size_t part = 0; part < specialChunkSize / 16; ++part) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * part));
    const int shift = static_cast<int>(16 * part);
    found.cr |= movemask16(_mm_cmpeq_epi8(bytes, cr)) << shift;
    found.lf |= movemask16(_mm_cmpeq_epi8(bytes, lf)) << shift;
    found.nulOrCtrlZ |= movemask16(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul),
                                                _mm_cmpeq_epi8(bytes, ctrlZ)))
                        << shift;
    found.wanted |= movemask16(_mm_cmpeq_epi8(bytes, asked)) << shift;
  }
  return found;
}

inline std::uint64_t specialByteMaskSse2(const char* chunk) {
  using namespace special_bytes_detail;
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrlZ = _mm_set1_epi8(0x1a);
  std::uint64_t mask = 0;
  PWB_UNROLL for (std::size_t part = 0; part < specialChunkSize / 16; ++part) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * part));
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, ctrlZ)));
    mask |= movemask16(found) << (16 * part);
  }
  return mask;
}
#endif

#ifdef PWB_HAVE_SSE2
// Whether a chunk holds a stop byte: see StopBytes below.
class StopBytesSse2 {
 public:
  explicit StopBytesSse2(char first) : first_(_mm_set1_epi8(first)) {}

  // The first chunk from `from` up to `end` that holds a stop byte, or
  // `end`; both are chunk boundaries.
  const char* find(const char* from, const char* end) const {
    while (from != end && !anyIn(from)) from += specialChunkSize;
    return from;
  }

  bool anyIn(const char* chunk) const {
    __m128i found = _mm_setzero_si128();
    PWB_UNROLL for (std::size_t part = 0; part < specialChunkSize / 16; ++part)
        found = _mm_or_si128(found, stopsIn(chunk + 16 * part));
    return _mm_movemask_epi8(found) != 0;
  }

 private:
  __m128i stopsIn(const char* part) const {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(part));
    const __m128i before =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(part - 1));
    const __m128i unpaired =
        _mm_xor_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                      _mm_cmpeq_epi8(before, _mm_set1_epi8('\r')));
    const __m128i listed =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x1a))),
                     _mm_cmpeq_epi8(bytes, first_));
    return _mm_or_si128(listed, unpaired);
  }

  __m128i first_;
};
#endif

#ifdef PWB_HAVE_AVX2
// Only for a processor that has AVX2: see hasAvx2.
[[gnu::target("avx2"), gnu::always_inline]] inline ChunkBytes classifyChunkAvx2(
    const char* chunk, char wanted) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i nul = _mm256_setzero_si256();
  const __m256i ctrlZ = _mm256_set1_epi8(0x1a);
  const __m256i asked = _mm256_set1_epi8(wanted);
  ChunkBytes found;
  PWB_UNROLL for (std::size_t part = 0; part < specialChunkSize / 32; ++part) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32 * part));
    const int shift = static_cast<int>(32 * part);
    found.cr |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr))))
                << shift;
    found.lf |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf))))
                << shift;
    found.nulOrCtrlZ |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                            _mm256_movemask_epi8(_mm256_or_si256(
                                _mm256_cmpeq_epi8(bytes, nul),
                                _mm256_cmpeq_epi8(bytes, ctrlZ)))))
                        << shift;
    found.wanted |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, asked))))
                    << shift;
  }
  return found;
}

// Stop bytes, for a processor that has AVX2: see StopBytes below. A
// shuffle looks each byte up by its low four bits in a table that holds
// NUL at 0, Ctrl-Z at Ah and, where it fits, the first character at its
// own; a byte is listed when it equals its entry (a byte from 80h up looks
// up 0 and equals nothing).
class StopBytesAvx2 {
 public:
  [[gnu::target("avx2"),
    gnu::always_inline]] explicit StopBytesAvx2(char first) {
    const auto value = static_cast<unsigned char>(first);
    const unsigned place = value & 0x0f;
    firstInTable_ = value < 0x80 && place != 0x00 && place != 0x0a;
    alignas(16) char table[16] = {};
    table[0x0a] = 0x1a;
    if (firstInTable_) table[place] = first;
    table_ = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(table)));
    first_ = _mm256_set1_epi8(first);
  }

  // The first chunk from `from` up to `end` that holds a stop byte, or
  // `end`; both are chunk boundaries.
  [[gnu::target("avx2"), gnu::always_inline]] const char* find(
      const char* from, const char* end) const {
    return firstInTable_ ? findFrom<false>(from, end)
                         : findFrom<true>(from, end);
  }
  [[gnu::target("avx2"), gnu::always_inline]] bool anyIn(
      const char* chunk) const {
    return firstInTable_ ? holdsStops<false>(chunk) : holdsStops<true>(chunk);
  }

 private:
  // Four chunks at a time, since one test of them costs less than four.
  template <bool compareFirst>
  [[gnu::target("avx2"), gnu::always_inline]] const char* findFrom(
      const char* from, const char* end) const {
    constexpr auto four = static_cast<std::ptrdiff_t>(4 * specialChunkSize);
    for (; end - from >= four; from += four) {
      __m256i chunks[4];
      for (std::size_t i = 0; i < 4; ++i)
        chunks[i] = _mm256_or_si256(
            stopsIn<compareFirst>(from + i * specialChunkSize),
            stopsIn<compareFirst>(from + i * specialChunkSize + 32));
      const __m256i all =
          _mm256_or_si256(_mm256_or_si256(chunks[0], chunks[1]),
                          _mm256_or_si256(chunks[2], chunks[3]));
      if (_mm256_testz_si256(all, all)) continue;
      for (std::size_t i = 0;; ++i)
        if (!_mm256_testz_si256(chunks[i], chunks[i]))
          return from + i * specialChunkSize;
    }
    while (from != end && !holdsStops<compareFirst>(from))
      from += specialChunkSize;
    return from;
  }
  template <bool compareFirst>
  [[gnu::target("avx2"), gnu::always_inline]] bool holdsStops(
      const char* chunk) const {
    const __m256i found = _mm256_or_si256(stopsIn<compareFirst>(chunk),
                                          stopsIn<compareFirst>(chunk + 32));
    return !_mm256_testz_si256(found, found);
  }
  template <bool compareFirst>
  [[gnu::target("avx2"), gnu::always_inline]] __m256i stopsIn(
      const char* part) const {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(part));
    const __m256i before =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(part - 1));
    const __m256i unpaired =
        _mm256_xor_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')),
                         _mm256_cmpeq_epi8(before, _mm256_set1_epi8('\r')));
    __m256i listed =
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table_, bytes), bytes);
    if constexpr (compareFirst)
      listed = _mm256_or_si256(listed, _mm256_cmpeq_epi8(bytes, first_));
    return _mm256_or_si256(listed, unpaired);
  }

  __m256i table_;
  __m256i first_;
  bool firstInTable_;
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

#ifdef PWB_HAVE_NEON
namespace special_bytes_detail {

// NEON has no instruction that gathers the top bits of a vector: each byte
// keeps the bit of its place within eight, and three rounds of pairwise
// adds fold the 64 bytes into the eight bytes of one mask.
inline std::uint64_t bitMaskNeon(uint8x16_t b0, uint8x16_t b1, uint8x16_t b2,
                                 uint8x16_t b3) {
  const uint8x16_t place = {1, 2, 4, 8, 16, 32, 64, 128,
                            1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t b01 = vpaddq_u8(vandq_u8(b0, place), vandq_u8(b1, place));
  const uint8x16_t b23 = vpaddq_u8(vandq_u8(b2, place), vandq_u8(b3, place));
  uint8x16_t all = vpaddq_u8(b01, b23);
  all = vpaddq_u8(all, all);
  return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
}

struct ChunkNeon {
  uint8x16_t part[4];
  explicit ChunkNeon(const char* chunk) {
    for (std::size_t i = 0; i < 4; ++i)
      part[i] = vld1q_u8(reinterpret_cast<const std::uint8_t*>(chunk) + 16 * i);
  }
  std::uint64_t equal(std::uint8_t value) const {
    const uint8x16_t v = vdupq_n_u8(value);
    return bitMaskNeon(vceqq_u8(part[0], v), vceqq_u8(part[1], v),
                       vceqq_u8(part[2], v), vceqq_u8(part[3], v));
  }
};

}  // namespace special_bytes_detail

inline ChunkBytes classifyChunkNeon(const char* chunk, char wanted) {
  const special_bytes_detail::ChunkNeon bytes(chunk);
  ChunkBytes found;
  found.cr = bytes.equal('\r');
  found.lf = bytes.equal('\n');
  found.nulOrCtrlZ = bytes.equal(0) | bytes.equal(0x1a);
  found.wanted = bytes.equal(static_cast<std::uint8_t>(wanted));
  return found;
}

inline std::uint64_t specialByteMaskNeon(const char* chunk) {
  const special_bytes_detail::ChunkNeon bytes(chunk);
  const uint8x16_t cr = vdupq_n_u8('\r');
  const uint8x16_t lf = vdupq_n_u8('\n');
  const uint8x16_t ctrlZ = vdupq_n_u8(0x1a);
  uint8x16_t special[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const uint8x16_t b = bytes.part[i];
    special[i] = vorrq_u8(vorrq_u8(vceqq_u8(b, cr), vceqq_u8(b, lf)),
                          vorrq_u8(vceqzq_u8(b), vceqq_u8(b, ctrlZ)));
  }
  return special_bytes_detail::bitMaskNeon(special[0], special[1], special[2],
                                           special[3]);
}

// Whether a chunk holds a stop byte: see StopBytes below.
class StopBytesNeon {
 public:
  explicit StopBytesNeon(char first)
      : first_(vdupq_n_u8(static_cast<std::uint8_t>(first))) {}

  // The first chunk from `from` up to `end` that holds a stop byte, or
  // `end`; both are chunk boundaries.
  const char* find(const char* from, const char* end) const {
    while (from != end && !anyIn(from)) from += specialChunkSize;
    return from;
  }

  bool anyIn(const char* chunk) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk);
    uint8x16_t found = vdupq_n_u8(0);
    for (std::size_t i = 0; i < 4; ++i) {
      const uint8x16_t b = vld1q_u8(bytes + 16 * i);
      const uint8x16_t before = vld1q_u8(bytes + 16 * i - 1);
      const uint8x16_t unpaired = veorq_u8(vceqq_u8(b, vdupq_n_u8('\n')),
                                           vceqq_u8(before, vdupq_n_u8('\r')));
      const uint8x16_t listed =
          vorrq_u8(vorrq_u8(vceqzq_u8(b), vceqq_u8(b, vdupq_n_u8(0x1a))),
                   vceqq_u8(b, first_));
      found = vorrq_u8(found, vorrq_u8(listed, unpaired));
    }
    return vmaxvq_u8(found) != 0;
  }

 private:
  uint8x16_t first_;
};
#endif

// All special bytes of a chunk, in the fastest form every processor of
// this kind has.
inline std::uint64_t specialByteMask(const char* chunk) {
#if defined(PWB_HAVE_SSE2)
  return specialByteMaskSse2(chunk);
#elif defined(PWB_HAVE_NEON)
  return specialByteMaskNeon(chunk);
#else
  return specialByteMaskPortable(chunk);
#endif
}

}  // namespace pwb
