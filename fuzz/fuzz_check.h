#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// A fuzz finding: says what differed, with the bytes involved, and stops
// so that libFuzzer keeps the input.
namespace pwb::fuzz {

inline void printBytes(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "%s (%zu bytes):", label, bytes.size());
  for (unsigned char c : bytes.substr(0, 200)) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, bytes.size() > 200 ? " ...\n" : "\n");
}

[[noreturn]] inline void mismatch(const char* what) {
  std::fprintf(stderr, "MISMATCH: %s\n", what);
  std::abort();
}

}  // namespace pwb::fuzz
