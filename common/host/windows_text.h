#pragma once

#include <string>
#include <string_view>

namespace pwb {

// Texts are UTF-8 bytes inside the tools; the system's wide calls take and
// give UTF-16. False when `text` is not valid UTF-8.
bool toWide(std::string_view text, std::wstring& wide);
// The same for text that may not be valid UTF-8: each byte that begins no
// character is U+FFFD.
std::wstring toWideReplacing(std::string_view text);
// Unpaired surrogates, which UTF-8 cannot hold, come out as U+FFFD.
std::string toUtf8(std::wstring_view wide);

}  // namespace pwb
