#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace pwb {

// Whether a line's text is `text`. The texts looked for are 8 to 26 bytes
// long, and on a file of nothing but such lines a call of the library's
// compare for each of them, in the scan and again as the writer checks
// the line, costs more than taking the line: a text of 8 to 16 bytes is
// compared as two words that overlap.
[[gnu::always_inline]] inline bool sameText(std::string_view line,
                                            std::string_view text) {
  if (line.size() != text.size()) return false;
  if (text.size() < 8 || text.size() > 16) return line == text;
  const auto word = [](const char* bytes) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  };
  const std::size_t last = text.size() - 8;
  return ((word(line.data()) ^ word(text.data())) |
          (word(line.data() + last) ^ word(text.data() + last))) == 0;
}

}  // namespace pwb
