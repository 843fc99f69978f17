/*
 * Converts between UTF-8 and UTF-16 in two passes: a call without a buffer measures the result, a
 * second fills a string of that size. The functions share no state.
 */
#include "common/host/windows_text.h"

#include <windows.h>

namespace pwb {

bool toWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  // The system call fails on a length of zero, which would make empty text look invalid.
  if (text.empty()) return true;
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                          static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), wide.data(),
                             length) == length;
}

std::wstring toWideReplacing(std::string_view text) {
  if (text.empty()) return {};
  // Without the strict flag, malformed bytes are replaced instead of failing the call.
  const int length = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  // Counts bytes, not characters: the single unit U+20AC gives 3. The explicit input length keeps
  // a terminating NUL out of the count.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                         static_cast<int>(wide.size()), nullptr,
                                         0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace pwb
