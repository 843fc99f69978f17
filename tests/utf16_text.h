/*
 * Converts text to UTF-16 code units and back to UTF-8, going through one character's code point
 * at a time. Neither function keeps state or reports an error: utf16Of relies on well-formed
 * input, while utf8Of replaces what it cannot pair. Well-formed text survives the round trip, even
 * when cut between cells, as long as no surrogate pair is split.
 */
#pragma once

#include <string>
#include <string_view>

namespace pwb::testing {

// UTF-16 of well-formed UTF-8 text, as a console of wide-character cells
// holds it, one code unit a cell.
inline std::u16string utf16Of(std::string_view text) {
  std::u16string units;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A continuation byte, 0x80 to 0xBF, would pass here as the lead of two, so i must stand on a
    // character's first byte.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                                             : 4;
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1Fu
                    : length == 3 ? lead & 0x0Fu
                                  : lead & 0x07u;
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give
      // 0xDE00.
      code -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (code >> 10));
      units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
    i += length;
  }
  return units;
}

// UTF-8 of cells read back: a surrogate pair is one character, a lone
// surrogate U+FFFD.
inline std::string utf8Of(std::u16string_view units) {
  std::string text;
  const auto append = [&text](char32_t code) {
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // Tested before the lone surrogate case, which would also match the first half of a pair.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() &&
        units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      append(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      append(0xFFFD);
    } else {
      append(unit);
    }
  }
  return text;
}

}  // namespace pwb::testing
