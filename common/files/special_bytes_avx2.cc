// The filter of plain lines for processors that have AVX2, built beside the
// rest and called only where hasAvx2 says so.
#include "common/files/special_bytes.h"

#ifdef PWB_HAVE_AVX2

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pwb {

namespace {

// What the filter compares with, made once a search. A shuffle looks each
// byte up by its low four bits in a table; a byte is listed when it
// equals its entry (a byte from 80h up looks up 0 and equals nothing).
// The stop table holds NUL at 0, Ctrl-Z at Ah and, where it fits, the
// text's first character at its own; the special table NUL and Ctrl-Z
// alone.
struct Avx2Filter {
  __m256i lf;
  __m256i cr;
  __m256i stopTable;
  __m256i specialTable;
  __m256i first;
  const TextShape* shape;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load(
    const char* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

[[gnu::target("avx2"), gnu::always_inline]] inline bool none(__m256i marks) {
  return _mm256_testz_si256(marks, marks) != 0;
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i listedIn(
    __m256i table, __m256i bytes) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
}

// The 32 bytes at `part` as three readers see them: the same bytes, read
// through addresses the compiler cannot tell are the same. It would
// otherwise read them once into a register for its three uses, one
// instruction more for every 32 bytes, where each use can read them
// itself.
struct Part {
  const char* bytes;
  const char* again;
  const char* third;
};

// A LF where the byte before is no CR, or none where it is.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i unpaired(
    const Avx2Filter& f, const char* part) {
  return _mm256_xor_si256(_mm256_cmpeq_epi8(load(part), f.lf),
                          _mm256_cmpeq_epi8(load(part - 1), f.cr));
}

// The first step for a chunk, in two parts: its unusual bytes (`odd`) and
// its listed ones.
struct FirstStep {
  __m256i odd;
  __m256i listed;
};

template <bool compareFirst>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i stopBytesIn(
    const Avx2Filter& f, const Part& p) {
  __m256i listed = _mm256_cmpeq_epi8(
      _mm256_shuffle_epi8(f.stopTable, load(p.again)), load(p.third));
  if constexpr (compareFirst)
    listed = _mm256_or_si256(listed, _mm256_cmpeq_epi8(load(p.third), f.first));
  return listed;
}

template <bool compareFirst>
[[gnu::target("avx2"), gnu::always_inline]] inline FirstStep firstStep(
    const Avx2Filter& f, const char* chunk, const char* again,
    const char* third) {
  return {_mm256_or_si256(unpaired(f, chunk), unpaired(f, chunk + 32)),
          _mm256_or_si256(stopBytesIn<compareFirst>(f, {chunk, again, third}),
                          stopBytesIn<compareFirst>(
                              f, {chunk + 32, again + 32, third + 32}))};
}

// The second step, for a chunk whose first step found only listed bytes:
// a NUL, a Ctrl-Z, or a line that is the text.
[[gnu::target("avx2"), gnu::always_inline]] inline bool secondStep(
    const Avx2Filter& f, const char* chunk) {
  __m256i found = _mm256_setzero_si256();
  std::uint64_t shaped = 0;
  for (std::size_t half = 0; half < 2; ++half) {
    const char* part = chunk + 32 * half;
    const __m256i bytes = load(part);
    found = _mm256_or_si256(found, listedIn(f.specialTable, bytes));
    const __m256i shape = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(bytes, f.first),
                         _mm256_cmpeq_epi8(load(part - 1), f.lf)),
        _mm256_cmpeq_epi8(load(part + f.shape->length), f.cr));
    shaped |=
        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(shape))}
        << (32 * half);
  }
  return !none(found) || (shaped != 0 && f.shape->textAtAny(chunk, shaped));
}

// Both steps.
template <bool compareFirst>
[[gnu::target("avx2"), gnu::always_inline]] inline bool chunkStops(
    const Avx2Filter& f, const char* chunk, const char* again,
    const char* third) {
  const FirstStep first = firstStep<compareFirst>(f, chunk, again, third);
  return !none(first.odd) || (!none(first.listed) && secondStep(f, chunk));
}

template <bool compareFirst>
[[gnu::target("avx2")]] const char* findFrom(const Avx2Filter& f,
                                             const char* from,
                                             const char* end) {
  // An offset of 0 that the compiler cannot see through (see Part).
  std::ptrdiff_t zero = 0;
  asm("" : "+r"(zero));
  const std::ptrdiff_t twice = 2 * zero;
  // The first chunk alone: where lines of the text stand close together,
  // the search comes back for the next one, and it is the one that holds it.
  if (from != end) {
    if (chunkStops<compareFirst>(f, from, from + zero, from + twice))
      return from;
    from += specialChunkSize;
  }
  constexpr auto four = static_cast<std::ptrdiff_t>(4 * specialChunkSize);
  // The last group's start, compared with as it stands.
  const char* const last = end - from >= four ? end - four : from - 1;
  for (; from <= last; from += four) {
    // The four chunks' unusual bytes together, which hardly any block has,
    // and each chunk's listed ones: as many ors as one vector a chunk.
    __m256i odd = _mm256_setzero_si256();
    __m256i listed[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const char* chunk = from + i * specialChunkSize;
      const FirstStep step =
          firstStep<compareFirst>(f, chunk, chunk + zero, chunk + twice);
      odd = _mm256_or_si256(odd, step.odd);
      listed[i] = step.listed;
    }
    if (none(_mm256_or_si256(
            odd, _mm256_or_si256(_mm256_or_si256(listed[0], listed[1]),
                                 _mm256_or_si256(listed[2], listed[3])))))
      continue;
    if (!none(odd)) break;
    // Which chunks to look at, as bits taken while the four vectors are
    // still in registers: the loop then keeps none of them in memory.
    const unsigned chunks = static_cast<unsigned>(!none(listed[0])) |
                            static_cast<unsigned>(!none(listed[1])) << 1 |
                            static_cast<unsigned>(!none(listed[2])) << 2 |
                            static_cast<unsigned>(!none(listed[3])) << 3;
    for (unsigned left = chunks; left != 0; left &= left - 1) {
      const char* chunk = from + static_cast<unsigned>(std::countr_zero(left)) *
                                     specialChunkSize;
      if (secondStep(f, chunk)) return chunk;
    }
  }
  // Chunk by chunk from the group that holds an unusual byte, and the
  // chunks after the last group.
  while (from != end &&
         !chunkStops<compareFirst>(f, from, from + zero, from + twice))
    from += specialChunkSize;
  return from;
}

[[gnu::target("avx2"), gnu::always_inline]] inline Avx2Filter filterFor(
    const TextShape& shape, bool& firstInTable) {
  const auto value = static_cast<unsigned char>(shape.first);
  const unsigned place = value & 0x0f;
  firstInTable = value < 0x80 && place != 0x00 && place != 0x0a;
  alignas(16) char stops[16] = {};
  stops[0x0a] = 0x1a;
  alignas(16) char specials[16] = {};
  specials[0x0a] = 0x1a;
  if (firstInTable) stops[place] = shape.first;
  return {_mm256_set1_epi8('\n'),
          _mm256_set1_epi8('\r'),
          _mm256_broadcastsi128_si256(
              _mm_load_si128(reinterpret_cast<const __m128i*>(stops))),
          _mm256_broadcastsi128_si256(
              _mm_load_si128(reinterpret_cast<const __m128i*>(specials))),
          _mm256_set1_epi8(shape.first),
          &shape};
}

}  // namespace

[[gnu::target("avx2")]] const char* LineShapeFilterAvx2::find(
    const char* from, const char* end) const {
  bool firstInTable = false;
  const Avx2Filter f = filterFor(shape_, firstInTable);
  return firstInTable ? findFrom<false>(f, from, end)
                      : findFrom<true>(f, from, end);
}

[[gnu::target("avx2")]] bool LineShapeFilterAvx2::holdsStopBytes(
    const char* chunk) const {
  bool firstInTable = false;
  const Avx2Filter f = filterFor(shape_, firstInTable);
  const FirstStep first = firstInTable
                              ? firstStep<false>(f, chunk, chunk, chunk)
                              : firstStep<true>(f, chunk, chunk, chunk);
  return !none(_mm256_or_si256(first.odd, first.listed));
}

[[gnu::target("avx2")]] bool LineShapeFilterAvx2::mayStopIn(
    const char* chunk) const {
  bool firstInTable = false;
  const Avx2Filter f = filterFor(shape_, firstInTable);
  return !none(_mm256_or_si256(unpaired(f, chunk), unpaired(f, chunk + 32))) ||
         secondStep(f, chunk);
}

}  // namespace pwb

#endif
