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

inline bool hasAvx2() {
  // The search compiled for AVX2 also uses the bit instructions that came
  // with it.
  static const bool available = __builtin_cpu_supports("avx2") &&
                                __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2");
  return available;
}
#endif

// All special bytes of a chunk, in the fastest form every processor of
// this kind has.
inline std::uint64_t specialByteMask(const char* chunk) {
#ifdef PWB_HAVE_SSE2
  return specialByteMaskSse2(chunk);
#else
  return specialByteMaskPortable(chunk);
#endif
}

}  // namespace pwb
