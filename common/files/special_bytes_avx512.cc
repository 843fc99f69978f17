// The filter of plain lines for processors that have AVX-512, built beside
// the rest and called only where hasAvx512 says so.
#include "common/files/special_bytes.h"

#ifdef PWB_HAVE_AVX512

#include <cstdint>

// The instructions the filter's steps use, and the bit instructions of the
// masks.
#define PWB_AVX512_TARGET \
  gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2")
#define PWB_AVX512_CODE [[PWB_AVX512_TARGET, gnu::always_inline]] inline
#define PWB_AVX512_KERNEL avx512

namespace pwb::avx512 {

using Bytes = __m512i;

PWB_AVX512_CODE Bytes load(const char* bytes) {
  return _mm512_loadu_si512(bytes);
}

PWB_AVX512_CODE Bytes broadcast(char value) { return _mm512_set1_epi8(value); }

using Marks = __mmask64;

PWB_AVX512_CODE Marks equal(Bytes bytes, Bytes values) {
  return _mm512_cmpeq_epi8_mask(bytes, values);
}

// The look-up through a mask that keeps every byte: the plain one starts
// from a vector the compiler takes to be unset, and warns.
PWB_AVX512_CODE Bytes lookUp(Bytes table, Bytes bytes) {
  return _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, bytes, table);
}

// On the mask registers themselves, so that a mask does not go through a
// general register for every or.
PWB_AVX512_CODE Marks either(Marks a, Marks b) { return _kor_mask64(a, b); }

PWB_AVX512_CODE Marks differ(Marks a, Marks b) { return _kxor_mask64(a, b); }

PWB_AVX512_CODE bool any(Marks marks) {
  return _kortestz_mask64_u8(marks, marks) == 0;
}

PWB_AVX512_CODE std::uint64_t bits(Marks marks) {
  return _cvtmask64_u64(marks);
}

}  // namespace pwb::avx512

#include "common/files/special_bytes_avx512.h"

namespace pwb {

[[PWB_AVX512_TARGET]] const char* LineShapeFilterAvx512::find(
    const char* from, const char* end) const {
  return avx512::find(shape_, from, end);
}

[[PWB_AVX512_TARGET]] bool LineShapeFilterAvx512::holdsStopBytes(
    const char* chunk) const {
  return avx512::holdsStopBytes(shape_, chunk);
}

[[PWB_AVX512_TARGET]] bool LineShapeFilterAvx512::mayStopIn(
    const char* chunk) const {
  return avx512::mayStopIn(shape_, chunk);
}

}  // namespace pwb

#endif
