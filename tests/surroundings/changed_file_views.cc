#include "tests/surroundings/changed_file_views.h"

#include <limits>
#include <map>
#include <tuple>

#include "tests/reference_model.h"

namespace pwb::testing::surroundings {

namespace {

constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

// Where each line of a scan is complete: the index of the byte that ends
// it (its CR or the Ctrl-Z), and where the next line starts.
struct LineBounds {
  std::size_t ending = never;
  std::size_t next = never;
};

std::vector<LineBounds> boundsOf(const ReferenceScan& scan) {
  std::vector<LineBounds> bounds;
  for (const ReferenceLine& line : scan.lines) {
    const auto end = static_cast<std::size_t>(line.position - 1 + line.length);
    LineBounds b;
    switch (line.end) {
      case LineEnd::crLf:
        b = {end, end + 2};
        break;
      case LineEnd::cr:
        b = {end, end + 1};
        break;
      case LineEnd::endOfData:
        b = {end, never};
        break;
      case LineEnd::endOfFile:
        break;
    }
    bounds.push_back(b);
  }
  return bounds;
}

// The text of bytes [start, end) as a line's text: without its NULs.
bool textIs(std::string_view bytes, std::size_t start, std::size_t end,
            std::string_view wanted) {
  std::size_t next = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (bytes[i] == '\0') continue;
    if (next == wanted.size() || bytes[i] != wanted[next]) return false;
    ++next;
  }
  return next == wanted.size();
}

// What a scan finds in the line that the cut at `m` leaves unfinished,
// when it starts at `start`: where it matches, and whether it is too long.
struct CutLine {
  std::size_t match = 0;
  bool tooLong = false;
};

CutLine cutLine(std::string_view bytes, std::size_t start, std::size_t m,
                const std::vector<std::size_t>& textBefore,
                std::string_view wanted) {
  CutLine cut;
  if (start >= m) return cut;
  const std::size_t length = textBefore[m] - textBefore[start];
  cut.tooLong = length > referenceTextLimit;
  if (length == wanted.size() && textIs(bytes, start, m, wanted))
    cut.match = start + 1;
  return cut;
}

}  // namespace

std::vector<std::string> distinctPrefixScans(std::string_view bytes,
                                             std::size_t from, std::size_t to,
                                             std::string_view wanted,
                                             bool firstOnly) {
  const ReferenceScan full = referenceLines(bytes.substr(0, to));
  const std::vector<LineBounds> bounds = boundsOf(full);
  // Text characters before each byte, to size a cut line at once.
  std::vector<std::size_t> textBefore(to + 1, 0);
  for (std::size_t i = 0; i < to; ++i)
    textBefore[i + 1] = textBefore[i] + (bytes[i] != '\0' ? 1 : 0);

  // A result: the matching lines among the complete ones (their count, or
  // the first one's index), where the cut line matches, and whether it
  // passes the limit.
  std::map<std::tuple<std::size_t, std::size_t, bool>, std::size_t> results;
  std::size_t complete = 0;
  std::size_t matches = 0;
  std::size_t firstMatch = never;
  for (std::size_t m = from; m <= to; ++m) {
    while (complete < bounds.size() && bounds[complete].ending < m) {
      if (full.lines[complete].text == wanted) {
        ++matches;
        if (firstMatch == never) firstMatch = complete;
      }
      ++complete;
    }
    const bool dataEnded =
        complete > 0 && full.lines[complete - 1].end == LineEnd::endOfData;
    CutLine cut;
    if (!dataEnded && (!firstOnly || firstMatch == never)) {
      std::size_t start = complete == 0 ? 0 : bounds[complete - 1].next;
      if (complete < full.lines.size())
        start = static_cast<std::size_t>(full.lines[complete].position - 1);
      cut = cutLine(bytes, start, m, textBefore, wanted);
    }
    const std::size_t found = firstOnly ? firstMatch : matches;
    results.emplace(std::make_tuple(found, cut.match, cut.tooLong), m);
  }
  std::vector<std::string> prefixes;
  prefixes.reserve(results.size());
  for (const auto& [result, length] : results)
    prefixes.emplace_back(bytes.substr(0, length));
  return prefixes;
}

}  // namespace pwb::testing::surroundings
