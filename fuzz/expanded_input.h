#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pwb::fuzz {

// A file made from a short input, so that the fuzzer reaches what only
// long files have: lines past the longest a line may be, files of many
// reads, runs of NULs and the holes of a sparse file.
struct ExpandedInput {
  std::string bytes;
  // Ranges [first, second) of NULs that a sparse file would not store.
  std::vector<std::pair<std::int64_t, std::int64_t>> holes;
};

// The files stay small enough for thousands of runs a second.
inline constexpr std::size_t maxExpandedSize = std::size_t{256} << 10;
inline constexpr std::int64_t holePage = 4096;

// The input's bytes as they stand, but for two instructions:
//   FE L C0 C1 P[L]  the L bytes P (L of 1 to 255), C0 + 256 * C1 + 1 times;
//   FD C0 C1 S       (C0 + 256 * C1 + 1) << (S % 16) NUL bytes, their whole
//                    4 KiB pages a hole.
// An instruction cut short, or FE with L 0, is its own bytes. The whole is
// cut at maxExpandedSize.
inline ExpandedInput expandInput(std::string_view input) {
  ExpandedInput out;
  auto room = [&] { return maxExpandedSize - out.bytes.size(); };
  std::size_t i = 0;
  while (i < input.size() && room() > 0) {
    const auto byte = static_cast<unsigned char>(input[i]);
    const std::size_t left = input.size() - i - 1;
    if (byte == 0xFE && left >= 3 && input[i + 1] != 0 &&
        left >= 3 + static_cast<unsigned char>(input[i + 1])) {
      const std::size_t length = static_cast<unsigned char>(input[i + 1]);
      const std::size_t count =
          static_cast<unsigned char>(input[i + 2]) +
          256 * std::size_t{static_cast<unsigned char>(input[i + 3])} + 1;
      const std::string_view pattern = input.substr(i + 4, length);
      for (std::size_t n = 0; n < count && room() > 0; ++n)
        out.bytes.append(pattern.substr(0, room()));
      i += 4 + length;
    } else if (byte == 0xFD && left >= 3) {
      const std::size_t count =
          static_cast<unsigned char>(input[i + 1]) +
          256 * std::size_t{static_cast<unsigned char>(input[i + 2])} + 1;
      const unsigned shift = static_cast<unsigned char>(input[i + 3]) % 16;
      const std::size_t size = std::min(count << shift, room());
      const auto begin = static_cast<std::int64_t>(out.bytes.size());
      out.bytes.append(size, '\0');
      const std::int64_t first = (begin + holePage - 1) / holePage * holePage;
      const std::int64_t last =
          (begin + static_cast<std::int64_t>(size)) / holePage * holePage;
      if (first < last) out.holes.emplace_back(first, last);
      i += 4;
    } else {
      out.bytes += input[i];
      ++i;
    }
  }
  return out;
}

}  // namespace pwb::fuzz
