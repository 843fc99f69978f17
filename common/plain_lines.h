#pragma once

#include <cstddef>

namespace pwb {

// How a block is searched for its special bytes.
enum class ByteSearch { portable, sse2, avx2 };

// The searches this processor can run, and the fastest of them.
bool canRun(ByteSearch search);
ByteSearch fastestByteSearch();

// A run that looks for one text need not see the lines of another length.
// Given the valid bytes of a block and `start`, where a line begins, this
// passes over the plain lines of the block whose text is not `length`
// characters long, and answers where the line reader has to go on: at the
// first line of that length, at the first line that is not plain, or at the
// line that the block's end cuts off.
//
// A plain line is one the line reader ends at a CR followed by a LF within
// the block, with no CR, LF, NUL or Ctrl-Z in its text. Every answer is the
// beginning of a line, never before `start`, and no line that is not plain
// or has `length` characters is ever passed over; the search may stop
// sooner, on rare runs of short lines, which costs only time. Lengths
// above 62 characters are not looked for (the answer is `start`).
//
// The block must be readable up to the end of the 64-byte chunk that holds
// its last valid byte.
std::size_t skipPlainLines(const char* block, std::size_t valid,
                           std::size_t start, std::size_t length);
std::size_t skipPlainLines(ByteSearch search, const char* block,
                           std::size_t valid, std::size_t start,
                           std::size_t length);

}  // namespace pwb
