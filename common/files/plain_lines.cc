#include "common/files/plain_lines.h"

#include <bit>
#include <cstdint>

#include "common/files/special_bytes.h"

namespace pwb {

namespace {

constexpr unsigned chunkBits = static_cast<unsigned>(specialChunkSize);
constexpr std::size_t longestLength = chunkBits - 2;
constexpr std::uint64_t allBits = ~std::uint64_t{0};
constexpr std::uint64_t topBit = std::uint64_t{1} << 63;

inline unsigned highestBit(std::uint64_t bits) {
  return chunkBits - 1 - static_cast<unsigned>(std::countl_zero(bits));
}

// What the search carries from one chunk to the next.
struct Search {
  std::size_t valid;
  std::size_t start;
  unsigned length;          // of the text looked for
  char first;               // its first character
  std::uint64_t from;       // bits of the first chunk from `start` on
  std::uint64_t endBefore;  // the line end just before `start`, in it
  std::uint64_t previousEnds = 0;
  std::uint64_t previousCr = 0;
  std::uint64_t previousFirst = 0;
  // The last chunk that held a line end, and its line ends.
  std::uint64_t lastEnds = 0;
  std::size_t lastEndsChunk = 0;
};

inline Search beginSearch(std::size_t valid, std::size_t start,
                          std::string_view text) {
  const auto startBit = static_cast<unsigned>(start % specialChunkSize);
  Search search{valid,
                start,
                static_cast<unsigned>(text.size()),
                text.front(),
                allBits << startBit,
                0};
  // Bytes before `start` are done with; the line end just before it stands
  // in for them, even where it lies in the chunk before.
  if (startBit > 0)
    search.endBefore = std::uint64_t{1} << (startBit - 1);
  else
    search.previousEnds = topBit;
  return search;
}

// The beginning of the line after the last line end seen so far, or
// `start`.
inline std::size_t lastLineStart(const Search& search) {
  return search.lastEnds
             ? search.lastEndsChunk + highestBit(search.lastEnds) + 1
             : search.start;
}

// Bits of the current chunk moved up by `shift` (1 to 63), the previous
// chunk's top bits moving in below: bit i then tells about byte i - shift.
inline std::uint64_t shiftIn(std::uint64_t current, std::uint64_t previous,
                             unsigned shift) {
  return (current << shift) | (previous >> (chunkBits - shift));
}

// One chunk of the search. True when the search stops in it, with the
// place to go on from in `answer`. An `edge` chunk is the first one, which
// `start` may cut into, or the last one, which the end of the valid bytes
// may cut off; every other chunk takes the short way.
template <bool edge>
[[gnu::always_inline]] inline bool searchChunk(Search& search,
                                               const ChunkBytes& bytes,
                                               std::size_t chunk,
                                               std::size_t& answer) {
  std::uint64_t cr = bytes.cr;
  std::uint64_t lf = bytes.lf;
  std::uint64_t nulOrCtrlZ = bytes.nulOrCtrlZ;
  std::uint64_t endBefore = 0;
  if constexpr (edge) {
    const std::size_t validHere = search.valid - chunk;
    const std::uint64_t wanted =
        search.from &
        (validHere < specialChunkSize ? (std::uint64_t{1} << validHere) - 1
                                      : allBits);
    cr &= wanted;
    lf &= wanted;
    nulOrCtrlZ &= wanted;
    endBefore = search.endBefore;
    search.from = allBits;
    search.endBefore = 0;
  }
  // A CR before `start` is done with: a LF on `start` is the line's text.
  const std::uint64_t crBefore = cr << 1 | search.previousCr >> 63;
  // Anything but a CR LF pair: a NUL, a Ctrl-Z, a LF or CR alone (a CR
  // alone shows on the byte after it, which may be in the next chunk; a CR
  // that the end of the block cuts off from its LF shows nowhere, and its
  // line is the block's last one).
  const std::uint64_t unusual = nulOrCtrlZ | (lf ^ crBefore);
  // Up to the first unusual byte every LF ends a line.
  const std::uint64_t ends = lf | endBefore;
  // A line that may be the text ends at a CR as many bytes after its first
  // character as the text is long, and one more after the end of the line
  // before it. (Where the line is shorter and others follow it up to that
  // CR, the search stops for nothing.)
  const std::uint64_t candidate =
      cr & shiftIn(ends, search.previousEnds, search.length + 1) &
      shiftIn(bytes.wanted, search.previousFirst, search.length);

  if (const std::uint64_t stop = candidate | unusual) [[unlikely]] {
    const auto bit = static_cast<unsigned>(std::countr_zero(stop));
    if (candidate & (std::uint64_t{1} << bit)) {
      answer = chunk + bit - search.length;
    } else {
      // Up to the unusual byte every line end is a true one.
      const std::uint64_t endsBefore = ends & ((std::uint64_t{1} << bit) - 1);
      answer = endsBefore ? chunk + highestBit(endsBefore) + 1
                          : lastLineStart(search);
    }
    return true;
  }
  search.lastEndsChunk = ends ? chunk : search.lastEndsChunk;
  search.lastEnds = ends ? ends : search.lastEnds;
  search.previousEnds = ends;
  search.previousCr = cr;
  search.previousFirst = bytes.wanted;
  return false;
}

// The loop is written out once for each way of classifying, so that each
// can be compiled for its own instruction set.
#define PWB_SKIP_PLAIN_LINES(classify)                                        \
  if (text.empty() || text.size() > longestLength || start >= valid)          \
    return start;                                                             \
  Search search = beginSearch(valid, start, text);                            \
  std::size_t answer = 0;                                                     \
  std::size_t chunk = start - start % specialChunkSize;                       \
  if (searchChunk<true>(search, classify(block + chunk, search.first), chunk, \
                        answer))                                              \
    return answer;                                                            \
  for (chunk += specialChunkSize; chunk + specialChunkSize <= valid;          \
       chunk += specialChunkSize)                                             \
    if (searchChunk<false>(search, classify(block + chunk, search.first),     \
                           chunk, answer))                                    \
      return answer;                                                          \
  if (chunk < valid &&                                                        \
      searchChunk<true>(search, classify(block + chunk, search.first), chunk, \
                        answer))                                              \
    return answer;                                                            \
  return lastLineStart(search)

std::size_t skipPortable(const char* block, std::size_t valid,
                         std::size_t start, std::string_view text) {
  PWB_SKIP_PLAIN_LINES(classifyChunkPortable);
}

#ifdef PWB_HAVE_SSE2
std::size_t skipSse2(const char* block, std::size_t valid, std::size_t start,
                     std::string_view text) {
  PWB_SKIP_PLAIN_LINES(classifyChunkSse2);
}
#endif

#ifdef PWB_HAVE_AVX2
[[gnu::target("avx2,bmi,bmi2")]] std::size_t skipAvx2(const char* block,
                                                      std::size_t valid,
                                                      std::size_t start,
                                                      std::string_view text) {
  PWB_SKIP_PLAIN_LINES(classifyChunkAvx2);
}
#endif

#undef PWB_SKIP_PLAIN_LINES

}  // namespace

bool canRun(ByteSearch search) {
#ifdef PWB_HAVE_SSE2
  constexpr bool builtWithSse2 = true;
#else
  constexpr bool builtWithSse2 = false;
#endif
  switch (search) {
    case ByteSearch::portable:
      return true;
    case ByteSearch::sse2:
      return builtWithSse2;
    case ByteSearch::avx2:
#ifdef PWB_HAVE_AVX2
      return hasAvx2();
#else
      return false;
#endif
  }
  return false;
}

ByteSearch fastestByteSearch() {
  static const ByteSearch fastest = canRun(ByteSearch::avx2) ? ByteSearch::avx2
                                    : canRun(ByteSearch::sse2)
                                        ? ByteSearch::sse2
                                        : ByteSearch::portable;
  return fastest;
}

std::size_t skipPlainLines(ByteSearch search, const char* block,
                           std::size_t valid, std::size_t start,
                           std::string_view text) {
  switch (search) {
#ifdef PWB_HAVE_AVX2
    case ByteSearch::avx2:
      if (hasAvx2()) return skipAvx2(block, valid, start, text);
      break;
#endif
#ifdef PWB_HAVE_SSE2
    case ByteSearch::sse2:
      return skipSse2(block, valid, start, text);
#endif
    default:
      break;
  }
  return skipPortable(block, valid, start, text);
}

std::size_t skipPlainLines(const char* block, std::size_t valid,
                           std::size_t start, std::string_view text) {
  return skipPlainLines(fastestByteSearch(), block, valid, start, text);
}

}  // namespace pwb
