#pragma once

// The steps of the filter for processors with AVX-512, written once over
// a few vector operations: built for the processor in
// special_bytes_avx512.cc, and by a test over an emulation of them, so
// that a machine without AVX-512 checks these steps too. Whoever includes
// this names, first, the attributes of its functions (PWB_AVX512_CODE) and
// the namespace they go in (PWB_AVX512_KERNEL), and gives there the
// vector of 64 bytes (Bytes), the mask of one bit a byte (Marks), and the
// operations:
//
//   Bytes load(const char* bytes);               the 64 bytes there
//   Bytes broadcast(char value);                 64 times `value`
//   Marks equal(Bytes bytes, Bytes values);      bit i where byte i equals
//                                                value i
//   Bytes lookUp(Bytes table, Bytes bytes);      byte i: the entry of the
//                                table at the low six bits of byte i
//   Marks either(Marks, Marks), differ(Marks, Marks);   or, exclusive or
//   bool any(Marks marks);
//   std::uint64_t bits(Marks marks);

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/files/special_bytes.h"

namespace pwb::PWB_AVX512_KERNEL {

// What the filter compares with, made once a search. A byte is looked up
// by its low six bits in a table of 64, and listed when it equals its
// entry. The stop table holds NUL at 0, Ctrl-Z at 1Ah and, where it fits,
// the text's first character at its own; the special table NUL and
// Ctrl-Z alone.
struct Filter {
  Bytes lf;
  Bytes cr;
  Bytes stopTable;
  Bytes specialTable;
  Bytes first;
  const TextShape* shape;
  // The first character's place is NUL's or Ctrl-Z's: it is compared
  // apart.
  bool compareFirst;
};

PWB_AVX512_CODE Marks listedIn(Bytes table, Bytes bytes) {
  return equal(lookUp(table, bytes), bytes);
}

PWB_AVX512_CODE Filter filterFor(const TextShape& shape) {
  const auto value = static_cast<unsigned char>(shape.first);
  const unsigned place = value & 0x3f;
  alignas(64) char stops[64] = {};
  stops[0x1a] = 0x1a;
  alignas(64) char specials[64] = {};
  specials[0x1a] = 0x1a;
  // NUL and Ctrl-Z are listed already.
  const bool clash =
      (place == 0x00 || place == 0x1a) && value != 0x00 && value != 0x1a;
  if (!clash) stops[place] = shape.first;
  return {broadcast('\n'),        broadcast('\r'), load(stops), load(specials),
          broadcast(shape.first), &shape,          clash};
}

// The first step: an unusual byte or the text's first character.
template <bool compareFirst>
PWB_AVX512_CODE Marks firstStep(const Filter& f, const char* chunk) {
  const Bytes bytes = load(chunk);
  Marks stops = either(differ(equal(bytes, f.lf), equal(load(chunk - 1), f.cr)),
                       listedIn(f.stopTable, bytes));
  if constexpr (compareFirst) stops = either(stops, equal(bytes, f.first));
  return stops;
}

// The second step: an unusual byte or a line that is the text.
PWB_AVX512_CODE bool secondStep(const Filter& f, const char* chunk) {
  const Bytes bytes = load(chunk);
  const Bytes before = load(chunk - 1);
  if (any(either(differ(equal(bytes, f.lf), equal(before, f.cr)),
                 listedIn(f.specialTable, bytes))))
    return true;
  const std::uint64_t shaped = bits(equal(bytes, f.first)) &
                               bits(equal(before, f.lf)) &
                               bits(equal(load(chunk + f.shape->length), f.cr));
  return f.shape->textAtAny(chunk, shaped);
}

template <bool compareFirst>
PWB_AVX512_CODE bool chunkStops(const Filter& f, const char* chunk) {
  return any(firstStep<compareFirst>(f, chunk)) && secondStep(f, chunk);
}

template <bool compareFirst>
PWB_AVX512_CODE const char* findFrom(const Filter& f, const char* from,
                                     const char* end) {
  // The first chunk alone: where lines of the text stand close together,
  // the search comes back for the next one, and it is the one that holds it.
  if (from != end) {
    if (chunkStops<compareFirst>(f, from)) return from;
    from += specialChunkSize;
  }
  constexpr auto four = static_cast<std::ptrdiff_t>(4 * specialChunkSize);
  // The last group's start, compared with as it stands.
  const char* const last = end - from >= four ? end - four : from - 1;
  for (; from <= last; from += four) {
    const Marks first = firstStep<compareFirst>(f, from);
    const Marks second = firstStep<compareFirst>(f, from + 64);
    const Marks third = firstStep<compareFirst>(f, from + 128);
    const Marks fourth = firstStep<compareFirst>(f, from + 192);
    if (!any(either(either(first, second), either(third, fourth)))) continue;
    // Which chunks to look at, as bits: the loop then keeps none of the
    // masks in memory.
    const unsigned chunks = static_cast<unsigned>(any(first)) |
                            static_cast<unsigned>(any(second)) << 1 |
                            static_cast<unsigned>(any(third)) << 2 |
                            static_cast<unsigned>(any(fourth)) << 3;
    for (unsigned left = chunks; left != 0; left &= left - 1) {
      const char* chunk = from + static_cast<unsigned>(std::countr_zero(left)) *
                                     specialChunkSize;
      if (secondStep(f, chunk)) return chunk;
    }
  }
  while (from != end && !chunkStops<compareFirst>(f, from))
    from += specialChunkSize;
  return from;
}

PWB_AVX512_CODE const char* find(const TextShape& shape, const char* from,
                                 const char* end) {
  const Filter f = filterFor(shape);
  return f.compareFirst ? findFrom<true>(f, from, end)
                        : findFrom<false>(f, from, end);
}

PWB_AVX512_CODE bool holdsStopBytes(const TextShape& shape, const char* chunk) {
  const Filter f = filterFor(shape);
  return any(f.compareFirst ? firstStep<true>(f, chunk)
                            : firstStep<false>(f, chunk));
}

PWB_AVX512_CODE bool mayStopIn(const TextShape& shape, const char* chunk) {
  return secondStep(filterFor(shape), chunk);
}

}  // namespace pwb::PWB_AVX512_KERNEL
