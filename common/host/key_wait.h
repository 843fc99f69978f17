#pragma once

#include <cstddef>
#include <string_view>

namespace pwb {

class TerminalInput;

// What the failure report's key wait says.
inline constexpr std::string_view keyWaitPrompt =
    "Hit any key to return to system";

// How long the rest of one key's bytes may trail its first byte.
inline constexpr int keyTailTimeoutMs = 100;

// The bytes of one key press: a cursor or function key's escape sequence,
// an Alt combination, or a UTF-8 character. Held in place: the key wait
// must work where memory has run out.
struct KeyPress {
  static constexpr std::size_t longest = 32;  // no key sends more
  char bytes[longest];
  std::size_t size = 0;
  std::string_view text() const { return {bytes, size}; }
};

// Waits for one key press on raw input and takes all of its bytes, so that
// no part of it is left for the shell; none when the input ended.
KeyPress readOneKey(TerminalInput& input);

// The key wait after a failure, with the input raw: a key still bouncing
// from the command that started the run is no answer, keys typed ahead are
// discarded, then one whole key is taken. Allocates nothing.
void waitForKey(TerminalInput& input);

}  // namespace pwb
