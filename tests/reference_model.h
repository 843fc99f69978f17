#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/line_scan.h"

// Deliberately plain versions of what the tools do to a file, written from
// the line model and the rewrite rules alone, one byte at a time, with no
// buffers or blocks. Tests and fuzz targets hold the real code against
// them.
namespace pwb::testing {

// A line as the line model has it, as the tests compare lines.
struct ReferenceLine {
  std::int64_t position = 0;  // 1-based offset of the first byte
  std::string text;           // NUL bytes left out
  std::int64_t length = 0;    // bytes before the line end, NULs included
  LineEnd end = LineEnd::endOfFile;

  friend bool operator==(const ReferenceLine&, const ReferenceLine&) = default;
};

// {position, "text" (control bytes escaped, a long one cut), length, end}.
std::ostream& operator<<(std::ostream& out, const ReferenceLine& line);

struct ReferenceScan {
  std::vector<ReferenceLine> lines;
  // Set when a line's text passes the limit; `lines` then stops before it.
  bool tooLong = false;
};

inline constexpr std::size_t referenceTextLimit = 32766;

ReferenceScan referenceLines(std::string_view bytes);

// The line ends a scan that reads a whole file meets: before the end of
// the data, or before it fails at a line too long, whose text it takes up
// to the character that fails it.
struct ReferenceLineEnds {
  bool crLf = false;
  bool lfAlone = false;  // a LF in a line's text
  bool crAlone = false;
  // Whether the run names the file after it: no CR LF, but a LF or a CR
  // alone; where a line is too long, only for a LF alone.
  bool named = false;
};

ReferenceLineEnds referenceLineEnds(std::string_view bytes);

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

// Directory order: letters a to z count as A to Z, ties broken by the bytes
// as they stand.
bool referenceComesBefore(std::string_view left, std::string_view right);

// The names a tool lists for the pattern "*" + `extension` (".MAK", say)
// out of the names of a directory's regular files: not hidden, matching
// without regard to case, in directory order.
std::vector<std::string> referenceListing(std::vector<std::string> names,
                                          std::string_view extension);

// Holds the files of one run, in the order the run handles them, against
// what a run may leave when it stops early (a fault, a kill): every byte as
// it was or as the whole run leaves it, and every rewritten line whole and
// in the run's order. `tornAllowed` lines may be partly rewritten (a write
// cut short). A line holding NUL bytes is rewritten in pieces, the text
// between its NULs, each piece whole (but for one longer than a block,
// written a block at a time).
class RewriteStates {
 public:
  explicit RewriteStates(int tornAllowed = 0) : tornAllowed_(tornAllowed) {}

  // Empty when `now` is such a state of a file that was `before` and that
  // the whole run makes `after`, its rewrites at `spans`; otherwise what is
  // wrong.
  std::string check(const std::string& before, const std::string& after,
                    const std::vector<ByteSpan>& spans, const std::string& now);

 private:
  // The same for one piece of a line's text between its NULs.
  std::string checkPiece(const std::string& before, const std::string& after,
                         const std::string& now, const ByteSpan& line,
                         const ByteSpan& piece);

  int tornAllowed_;
  int torn_ = 0;
  bool incompleteSeen_ = false;
};

}  // namespace pwb::testing
