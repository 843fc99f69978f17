#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/line_scan.h"

// Deliberately plain versions of what the tools do to a file, written from
// the line model and the rewrite rules alone, one byte at a time, with no
// buffers or blocks. Tests and fuzz targets hold the real code against
// them.
namespace pwb::testing {

struct ReferenceLine {
  std::int64_t position = 0;  // 1-based offset of the first byte
  std::string text;           // NUL bytes left out
  std::int64_t length = 0;    // bytes before the line end, NULs included
  LineEnd end = LineEnd::endOfFile;
};

struct ReferenceScan {
  std::vector<ReferenceLine> lines;
  // Set when a line's text passes the limit; `lines` then stops before it.
  bool tooLong = false;
};

inline constexpr std::size_t referenceTextLimit = 32766;

ReferenceScan referenceLines(std::string_view bytes);

// Byte span [begin, end) of a rewrite, counted in the rewritten file.
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Puts `text` (as long as the line's text) over the line's non-NUL bytes;
// the line end stays, and a last line without one gets CR LF.
ByteSpan referenceRewrite(std::string& bytes, const ReferenceLine& line,
                          std::string_view text);

inline constexpr std::string_view referenceMarker = "#$(OBJS)";

// The makefile after the marker cleaner: every marker line blanked, in file
// order. `spans` gets the span of each rewrite.
std::string referenceCleaned(std::string_view bytes,
                             std::vector<ByteSpan>* spans = nullptr);

// The file after the debug mode switch: only the first line whose text is
// `searchLine` rewritten to `replacement`. `span` gets its span, when there
// is one.
std::string referenceSwitched(std::string_view bytes,
                              std::string_view searchLine,
                              std::string_view replacement,
                              std::vector<ByteSpan>* spans = nullptr);

}  // namespace pwb::testing
