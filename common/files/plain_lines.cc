#include "common/files/plain_lines.h"

#include <bit>
#include <cstdint>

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

  // Looks at one chunk byte by byte, as far as its stop bytes go. True
  // when the search stops in it, with the place to go on from in `answer`.
  [[gnu::always_inline]] inline bool look(const ChunkBytes& bytes,
                                          std::size_t chunk,
                                          std::size_t& answer) const {
    // Bytes before `start` are done with, bytes past the valid ones are
    // left over from an earlier block.
    std::uint64_t kept = allBits;
    if (chunk == firstChunk) kept <<= start - chunk;
    if (valid - chunk < specialChunkSize)
      kept &= (std::uint64_t{1} << (valid - chunk)) - 1;
    // Where a LF has to stand: after each CR. A CR on the byte before the
    // chunk counts, one before `start` does not (a LF on `start` is the
    // line's text); a CR that the end of the block cuts off from its LF
    // shows nowhere, and its line is the block's last one.
    const std::uint64_t afterCr =
        ((bytes.cr & kept) << 1) |
        std::uint64_t{chunk != firstChunk && block[chunk - 1] == '\r'};
    const std::uint64_t unusual =
        (bytes.nulOrCtrlZ | (bytes.lf ^ afterCr)) & kept;
    for (std::uint64_t stops = unusual | (bytes.wanted & kept); stops != 0;
         stops &= stops - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(stops));
      const std::size_t at = chunk + bit;
      if (unusual >> bit & 1) {
        answer = lineStartBefore(at);
        return true;
      }
      // The text's first character: the line may be the text when it
      // begins there and has a CR where the text would end, or runs past
      // the block.
      const std::size_t end = at + text.size();
      if ((at == start || block[at - 1] == '\n') &&
          (end >= valid || block[end] == '\r')) {
        answer = at;
        return true;
      }
    }
    return false;
  }
};

// Where no quicker test is at hand, every chunk is looked at.
struct EveryChunk {
  explicit EveryChunk(char /*first*/) {}
  static const char* find(const char* from, const char* /*end*/) {
    return from;
  }
};

// The loop is written out once for each instruction set, so that each can
// be compiled for its own. Only the first chunk, which `start` may cut
// into, and the last, which the end of the valid bytes may cut off, are
// always looked at; the chunks between them only where `stops` finds a
// stop byte.
#define PWB_SKIP_PLAIN_LINES(classify, StopBytes)                   \
  if (text.empty() || start >= valid) return start;                 \
  const Search search{block, valid, start, text,                    \
                      start - start % specialChunkSize};            \
  const char first = text.front();                                  \
  std::size_t answer = 0;                                           \
  std::size_t chunk = search.firstChunk;                            \
  if (search.look(classify(block + chunk, first), chunk, answer))   \
    return answer;                                                  \
  const StopBytes stops(first);                                     \
  const std::size_t wholeChunks = valid - valid % specialChunkSize; \
  for (chunk += specialChunkSize; chunk < wholeChunks;              \
       chunk += specialChunkSize) {                                 \
    chunk = static_cast<std::size_t>(                               \
        stops.find(block + chunk, block + wholeChunks) - block);    \
    if (chunk == wholeChunks) break;                                \
    if (search.look(classify(block + chunk, first), chunk, answer)) \
      return answer;                                                \
  }                                                                 \
  if (chunk < valid &&                                              \
      search.look(classify(block + chunk, first), chunk, answer))   \
    return answer;                                                  \
  return search.lineStartBefore(valid)

std::size_t skipPortable(const char* block, std::size_t valid,
                         std::size_t start, std::string_view text) {
  PWB_SKIP_PLAIN_LINES(classifyChunkPortable, EveryChunk);
}

#ifdef PWB_HAVE_SSE2
std::size_t skipSse2(const char* block, std::size_t valid, std::size_t start,
                     std::string_view text) {
  PWB_SKIP_PLAIN_LINES(classifyChunkSse2, StopBytesSse2);
}
#endif

#ifdef PWB_HAVE_AVX2
[[gnu::target("avx2,bmi,bmi2")]] std::size_t skipAvx2(const char* block,
                                                      std::size_t valid,
                                                      std::size_t start,
                                                      std::string_view text) {
  PWB_SKIP_PLAIN_LINES(classifyChunkAvx2, StopBytesAvx2);
}
#endif

#ifdef PWB_HAVE_NEON
std::size_t skipNeon(const char* block, std::size_t valid, std::size_t start,
                     std::string_view text) {
  PWB_SKIP_PLAIN_LINES(classifyChunkNeon, StopBytesNeon);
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
    case ByteSearch::neon:
      return builtWithNeon;
  }
  return false;
}

ByteSearch fastestByteSearch() {
  static const ByteSearch fastest = [] {
    for (const ByteSearch search :
         {ByteSearch::avx2, ByteSearch::neon, ByteSearch::sse2})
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
