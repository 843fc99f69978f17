// The filter of plain lines for processors that have AVX2, built beside the
// rest and called only where hasAvx2 says so.
#include "common/files/special_bytes.h"

#ifdef PWB_HAVE_AVX2

#include <cstddef>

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
  std::size_t length;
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

// A LF where the byte before is no CR, or none where it is.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i unpaired(
    const Avx2Filter& f, const char* part) {
  return _mm256_xor_si256(_mm256_cmpeq_epi8(load(part), f.lf),
                          _mm256_cmpeq_epi8(load(part - 1), f.cr));
}

template <bool compareFirst>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i stopBytes(
    const Avx2Filter& f, const char* part) {
  const __m256i bytes = load(part);
  __m256i listed = listedIn(f.stopTable, bytes);
  if constexpr (compareFirst)
    listed = _mm256_or_si256(listed, _mm256_cmpeq_epi8(bytes, f.first));
  return listed;
}

// A NUL, a Ctrl-Z or a line shaped like the text begins in the chunk.
[[gnu::target("avx2"), gnu::always_inline]] inline bool shapeStops(
    const Avx2Filter& f, const char* chunk) {
  // Read afresh: the loop that calls this would otherwise keep the bytes
  // it has in common with the first step, for every chunk, and run out of
  // registers for them.
  asm("" : "+r"(chunk));
  __m256i found = _mm256_setzero_si256();
  for (std::size_t half = 0; half < 2; ++half) {
    const char* part = chunk + 32 * half;
    const __m256i bytes = load(part);
    const __m256i shaped = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(bytes, f.first),
                         _mm256_cmpeq_epi8(load(part - 1), f.lf)),
        _mm256_cmpeq_epi8(load(part + f.length), f.cr));
    found = _mm256_or_si256(
        found, _mm256_or_si256(shaped, listedIn(f.specialTable, bytes)));
  }
  return !none(found);
}

template <bool compareFirst>
[[gnu::target("avx2"), gnu::always_inline]] inline bool chunkStops(
    const Avx2Filter& f, const char* chunk) {
  const __m256i odd =
      _mm256_or_si256(unpaired(f, chunk), unpaired(f, chunk + 32));
  if (!none(odd)) return true;
  const __m256i listed =
      _mm256_or_si256(stopBytes<compareFirst>(f, chunk),
                      stopBytes<compareFirst>(f, chunk + 32));
  return !none(listed) && shapeStops(f, chunk);
}

template <bool compareFirst>
[[gnu::target("avx2")]] const char* findFrom(const Avx2Filter& f,
                                             const char* from,
                                             const char* end) {
  // The first chunk alone: where lines of the text stand close together,
  // the search comes back for the next one, and it is the one that holds it.
  if (from != end) {
    if (chunkStops<compareFirst>(f, from)) return from;
    from += specialChunkSize;
  }
  constexpr auto four = static_cast<std::ptrdiff_t>(4 * specialChunkSize);
  for (; end - from >= four; from += four) {
    // The unusual bytes and the listed ones apart, so that a chunk with
    // only listed ones goes to the second step without being tested
    // again.
    __m256i odd[4];
    __m256i listed[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const char* chunk = from + i * specialChunkSize;
      odd[i] = _mm256_or_si256(unpaired(f, chunk), unpaired(f, chunk + 32));
      listed[i] = _mm256_or_si256(stopBytes<compareFirst>(f, chunk),
                                  stopBytes<compareFirst>(f, chunk + 32));
    }
    const __m256i all =
        _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(odd[0], odd[1]),
                                        _mm256_or_si256(odd[2], odd[3])),
                        _mm256_or_si256(_mm256_or_si256(listed[0], listed[1]),
                                        _mm256_or_si256(listed[2], listed[3])));
    if (none(all)) continue;
    for (std::size_t i = 0; i < 4; ++i) {
      const char* chunk = from + i * specialChunkSize;
      if (!none(odd[i]) || (!none(listed[i]) && shapeStops(f, chunk)))
        return chunk;
    }
  }
  while (from != end && !chunkStops<compareFirst>(f, from))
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
          shape.length};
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
  const __m256i found = _mm256_or_si256(
      _mm256_or_si256(unpaired(f, chunk), unpaired(f, chunk + 32)),
      firstInTable ? _mm256_or_si256(stopBytes<false>(f, chunk),
                                     stopBytes<false>(f, chunk + 32))
                   : _mm256_or_si256(stopBytes<true>(f, chunk),
                                     stopBytes<true>(f, chunk + 32)));
  return !none(found);
}

[[gnu::target("avx2")]] bool LineShapeFilterAvx2::mayStopIn(
    const char* chunk) const {
  bool firstInTable = false;
  const Avx2Filter f = filterFor(shape_, firstInTable);
  const __m256i odd =
      _mm256_or_si256(unpaired(f, chunk), unpaired(f, chunk + 32));
  return !none(odd) || shapeStops(f, chunk);
}

}  // namespace pwb

#endif
