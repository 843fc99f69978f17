#pragma once

#include <cstddef>
#include <string_view>

namespace pwb {

// How a block is searched for its special bytes.
enum class ByteSearch { portable, sse2, avx2, avx512, neon };

// The searches this processor can run, and the fastest of them.
bool canRun(ByteSearch search);
ByteSearch fastestByteSearch();

// A run that looks for one text need not see a line that cannot be it.
// Given the valid bytes of a block and `start`, where a line begins, this
// passes over the plain lines of the block that do not begin with the
// text's first character or are not as long as the text, and answers where
// the line reader has to go on: at the first line that may be `text`, at
// the first line that is not plain, or at the line that the block's end
// cuts off.
//
// A plain line is one the line reader ends at a CR followed by a LF within
// the block, with no CR, LF, NUL or Ctrl-Z in its text. Every answer is the
// beginning of a line, never before `start`, and no line that is not plain
// or whose text is `text` is ever passed over; the search may stop sooner,
// which costs only time. An empty text is not looked for (the answer is
// `start`).
//
// The block must be readable up to the end of the 64-byte chunk that holds
// its last valid byte.
std::size_t skipPlainLines(const char* block, std::size_t valid,
                           std::size_t start, std::string_view text);
std::size_t skipPlainLines(ByteSearch search, const char* block,
                           std::size_t valid, std::size_t start,
                           std::string_view text);

}  // namespace pwb
