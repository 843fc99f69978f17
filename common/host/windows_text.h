#pragma once

#include <string>
#include <string_view>

namespace pwb {

// Texts are UTF-8 bytes inside the tools; the system's wide calls take and
// give UTF-16. False when `text` is not valid UTF-8.
bool toWide(std::string_view text, std::wstring& wide);
// Unpaired surrogates, which UTF-8 cannot hold, come out as U+FFFD.
std::string toUtf8(std::wstring_view wide);

}  // namespace pwb
