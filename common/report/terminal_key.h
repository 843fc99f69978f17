#pragma once

#include <string>

namespace pwb {

class Console;

// How long the rest of one key's bytes may trail its first byte.
inline constexpr int keyTailTimeoutMs = 100;

// Waits for one key press on raw terminal input and takes all of its bytes:
// a cursor or function key's escape sequence, an Alt combination, or a
// UTF-8 character, so that no part of it is left for the shell. Returns the
// bytes taken; empty when the input ended.
std::string readOneKey(Console& console);

}  // namespace pwb
