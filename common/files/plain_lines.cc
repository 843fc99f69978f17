#include "common/files/plain_lines.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/files/special_bytes.h"

namespace pwb {

namespace {

constexpr std::uint64_t allBits = ~std::uint64_t{0};

// One search: the block, where it began and the text it looks for.
struct Search {
  const char* block;
  std::size_t valid;
  std::size_t start;
  std::string_view text;
  std::size_t firstChunk;  // the chunk that holds `start`

  // The beginning of the line that holds the byte at `at`: every LF from
  // `start` up to it ends a line, since the search stops at the first one
  // that does not.
  std::size_t lineStartBefore(std::size_t at) const {
    while (at > start && block[at - 1] != '\n') --at;
    return at;
  }

  // Whether the line that begins at `at` is the text: the text's bytes and
  // a CR after them, within the block. Lines put aside in the text's shape
  // (`#$(SBRS)` for the marker) are passed over, not handed to the line
  // reader one by one. A line that would end past the block is left to the
  // search's last answer, the line the end of the block cuts off.
  bool isTextAt(std::size_t at) const {
    const std::size_t end = at + text.size();
    return block[at] == text.front() && end < valid && block[end] == '\r' &&
           std::memcmp(block + at, text.data(), text.size()) == 0;
  }

  // Looks at one chunk byte by byte, as far as its stop bytes go: its
  // unusual bytes and the lines that begin in it. True when the search
  // stops in it, with the place to go on from in `answer`.
  bool look(const ChunkBytes& bytes, std::size_t chunk,
            std::size_t& answer) const {
    // Bytes before `start` are done with, bytes past the valid ones are
    // left over from an earlier block.
    std::uint64_t kept = allBits;
    const bool first = chunk == firstChunk;
    if (first) kept <<= start - chunk;
    if (valid - chunk < specialChunkSize)
      kept &= (std::uint64_t{1} << (valid - chunk)) - 1;
    // Where a LF has to stand: after each CR. A CR on the byte before the
    // chunk counts, one before `start` does not (a LF on `start` is the
    // line's text); a CR that the end of the block cuts off from its LF
    // shows nowhere, and its line is the block's last one.
    const std::uint64_t afterCr =
        ((bytes.cr & kept) << 1) |
        std::uint64_t{!first && block[chunk - 1] == '\r'};
    const std::uint64_t unusual =
        (bytes.nulOrCtrlZ | (bytes.lf ^ afterCr)) & kept;
    // Where lines begin: at `start` and after each LF.
    std::uint64_t lineStarts =
        (((bytes.lf & kept) << 1) |
         std::uint64_t{!first && block[chunk - 1] == '\n'}) &
        kept;
    if (first) lineStarts |= std::uint64_t{1} << (start - chunk);
    for (std::uint64_t stops = unusual | lineStarts; stops != 0;
         stops &= stops - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(stops));
      const std::size_t at = chunk + bit;
      if (unusual >> bit & 1) {
        answer = lineStartBefore(at);
        return true;
      }
      if (isTextAt(at)) {
        answer = at;
        return true;
      }
    }
    return false;
  }
};

// Only the first chunk, which `start` may cut into, and the chunks near the
// end of the valid bytes, past which the filter would read, are always
// looked at; the chunks between them only where the filter sends the
// search.
template <class Lanes, class Filter>
std::size_t skipWith(const char* block, std::size_t valid, std::size_t start,
                     std::string_view text) {
  if (text.empty() || start >= valid) return start;
  const Search search{block, valid, start, text,
                      start - start % specialChunkSize};
  std::size_t answer = 0;
  std::size_t chunk = search.firstChunk;
  if (search.look(classifyChunk<Lanes>(block + chunk), chunk, answer))
    return answer;
  const Filter filter{TextShape(text)};
  // The filter reads a text's length past each byte of a chunk.
  const std::size_t filtered =
      valid > text.size() ? (valid - text.size()) & ~(specialChunkSize - 1) : 0;
  for (chunk += specialChunkSize; chunk < valid; chunk += specialChunkSize) {
    if (chunk < filtered)
      chunk = static_cast<std::size_t>(
          filter.find(block + chunk, block + filtered) - block);
    if (search.look(classifyChunk<Lanes>(block + chunk), chunk, answer))
      return answer;
  }
  return search.lineStartBefore(valid);
}

std::size_t skipPortable(const char* block, std::size_t valid,
                         std::size_t start, std::string_view text) {
  return skipWith<PortableLanes, LineShapeFilter<PortableLanes>>(block, valid,
                                                                 start, text);
}

#ifdef PWB_HAVE_SSE2
std::size_t skipSse2(const char* block, std::size_t valid, std::size_t start,
                     std::string_view text) {
  return skipWith<Sse2Lanes, LineShapeFilter<Sse2Lanes>>(block, valid, start,
                                                         text);
}
#endif

#ifdef PWB_HAVE_AVX2
// Only the filter is AVX2's: the chunks it sends the search to are few, and
// SSE2 looks at them about as fast.
std::size_t skipAvx2(const char* block, std::size_t valid, std::size_t start,
                     std::string_view text) {
  return skipWith<Sse2Lanes, LineShapeFilterAvx2>(block, valid, start, text);
}
#endif

#ifdef PWB_HAVE_AVX512
std::size_t skipAvx512(const char* block, std::size_t valid, std::size_t start,
                       std::string_view text) {
  return skipWith<Sse2Lanes, LineShapeFilterAvx512>(block, valid, start, text);
}
#endif

#ifdef PWB_HAVE_NEON
std::size_t skipNeon(const char* block, std::size_t valid, std::size_t start,
                     std::string_view text) {
  return skipWith<NeonLanes, LineShapeFilter<NeonLanes>>(block, valid, start,
                                                         text);
}
#endif

}  // namespace

bool canRun(ByteSearch search) {
#ifdef PWB_HAVE_SSE2
  constexpr bool builtWithSse2 = true;
#else
  constexpr bool builtWithSse2 = false;
#endif
#ifdef PWB_HAVE_NEON
  constexpr bool builtWithNeon = true;
#else
  constexpr bool builtWithNeon = false;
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
    case ByteSearch::avx512:
#ifdef PWB_HAVE_AVX512
      return hasAvx512();
#else
      return false;
#endif
    case ByteSearch::neon:
      return builtWithNeon;
  }
  return false;
}

ByteSearch fastestByteSearch() {
  static const ByteSearch fastest = [] {
    for (const ByteSearch search : {ByteSearch::avx512, ByteSearch::avx2,
                                    ByteSearch::neon, ByteSearch::sse2})
      if (canRun(search)) return search;
    return ByteSearch::portable;
  }();
  return fastest;
}

namespace {

using Skip = std::size_t (*)(const char* block, std::size_t valid,
                             std::size_t start, std::string_view text);

Skip skipFor(ByteSearch search) {
  if (!canRun(search)) return skipPortable;
  switch (search) {
#ifdef PWB_HAVE_AVX512
    case ByteSearch::avx512:
      return skipAvx512;
#endif
#ifdef PWB_HAVE_AVX2
    case ByteSearch::avx2:
      return skipAvx2;
#endif
#ifdef PWB_HAVE_SSE2
    case ByteSearch::sse2:
      return skipSse2;
#endif
#ifdef PWB_HAVE_NEON
    case ByteSearch::neon:
      return skipNeon;
#endif
    default:
      return skipPortable;
  }
}

}  // namespace

std::size_t skipPlainLines(ByteSearch search, const char* block,
                           std::size_t valid, std::size_t start,
                           std::string_view text) {
  return skipFor(search)(block, valid, start, text);
}

std::size_t skipPlainLines(const char* block, std::size_t valid,
                           std::size_t start, std::string_view text) {
  // Chosen once: the scan calls this for every line it stops at.
  static const Skip fastest = skipFor(fastestByteSearch());
  return fastest(block, valid, start, text);
}

}  // namespace pwb
