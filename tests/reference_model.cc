/*
 * Splits bytes into lines, and derives from that split which line ends occur, what the two
 * rewrites leave and which bytes they touch. Both rewrites scan the untouched input, edit a copy
 * and report spans in the copy. RewriteStates takes such texts and spans and judges what a run cut
 * short left; its counters carry over between files, so one object takes a run's files in order.
 * The listing stands apart, with its own case folding.
 */
#include "tests/reference_model.h"

#include <algorithm>

namespace pwb::testing {

ReferenceScan referenceLines(std::string_view bytes) {
  ReferenceScan scan;
  // Nothing from the first Ctrl-Z on is data.
  const std::size_t dataEnd = std::min(bytes.find('\x1a'), bytes.size());
  std::size_t i = 0;
  // Empty data gives no lines, and data ending in a line end gives no empty line after it.
  while (i < dataEnd) {
    ReferenceLine line;
    line.position = static_cast<std::int64_t>(i) + 1;
    bool afterLineFeed = false;
    for (;;) {
      if (i == dataEnd) {
        line.length = static_cast<std::int64_t>(i) - (line.position - 1);
        line.end =
            dataEnd < bytes.size() ? LineEnd::endOfData : LineEnd::endOfFile;
        break;
      }
      const char c = bytes[i];
      // A CR right after a LF is text, not a line end: "A\n\rB\r\n" is one line with the text
      // "A\n\rB" and length 4.
      if (c == '\r' && !afterLineFeed) {
        line.length = static_cast<std::int64_t>(i) - (line.position - 1);
        ++i;
        line.end = LineEnd::cr;
        if (i < dataEnd && bytes[i] == '\n') {
          ++i;
          line.end = LineEnd::crLf;
        }
        break;
      }
      ++i;
      // A NUL counts towards the length but not the text, and it parts a LF from a CR after it, so
      // that CR ends the line.
      if (c == '\0') {
        afterLineFeed = false;
        continue;
      }
      line.text += c;
      afterLineFeed = c == '\n';
      // The 32767th character fails the scan, and the line holding it is not added.
      if (line.text.size() > referenceTextLimit) {
        scan.tooLong = true;
        return scan;
      }
    }
    scan.lines.push_back(std::move(line));
  }
  return scan;
}

ReferenceLineEnds referenceLineEnds(std::string_view bytes) {
  const ReferenceScan scan = referenceLines(bytes);
  ReferenceLineEnds ends;
  for (const ReferenceLine& line : scan.lines) {
    ends.crLf = ends.crLf || line.end == LineEnd::crLf;
    ends.crAlone = ends.crAlone || line.end == LineEnd::cr;
    ends.lfAlone = ends.lfAlone || line.text.find('\n') != std::string::npos;
  }
  if (!scan.tooLong) {
    ends.named = !ends.crLf && (ends.lfAlone || ends.crAlone);
    return ends;
  }
  // The line too long begins after the last line; a LF among the
  // characters taken before it fails counts.
  std::size_t at = 0;
  // Turns the 1-based position into the offset past the line end: position 1, length 3 and CR LF
  // give 0 + 3 + 2 = 5.
  if (!scan.lines.empty()) {
    const ReferenceLine& last = scan.lines.back();
    at = static_cast<std::size_t>(last.position - 1 + last.length) +
         (last.end == LineEnd::crLf ? 2
          : last.end == LineEnd::cr ? 1
                                    : 0);
  }
  // Runs to 32767 characters, so the one that fails the line is looked at too; NULs take no place
  // in the count.
  for (std::size_t characters = 0;
       at < bytes.size() && characters <= referenceTextLimit; ++at) {
    if (bytes[at] == '\0') continue;
    if (bytes[at] == '\n') ends.lfAlone = true;
    ++characters;
  }
  ends.named = !ends.crLf && ends.lfAlone;
  return ends;
}

ByteSpan referenceRewrite(std::string& bytes, const ReferenceLine& line,
                          std::string_view text) {
  ByteSpan span;
  span.begin = static_cast<std::size_t>(line.position - 1);
  span.end = span.begin + static_cast<std::size_t>(line.length);
  std::size_t next = 0;
  for (std::size_t i = span.begin; i < span.end; ++i)
    if (bytes[i] != '\0') bytes[i] = text[next++];
  // Only a line at the file's real end grows; one stopped by Ctrl-Z keeps its length. As the
  // growing line is the last, positions scanned beforehand still hold in the copy.
  if (line.end == LineEnd::endOfFile) {
    bytes.insert(span.end, "\r\n");
    span.end += 2;
  }
  return span;
}

std::string referenceCleaned(std::string_view bytes,
                             std::vector<ByteSpan>* spans) {
  std::string result(bytes);
  for (const ReferenceLine& line : referenceLines(bytes).lines) {
    if (line.text != referenceMarker) continue;
    const ByteSpan span = referenceRewrite(result, line, "        ");
    if (spans) spans->push_back(span);
  }
  return result;
}

std::string referenceSwitched(std::string_view bytes,
                              std::string_view searchLine,
                              std::string_view replacement,
                              std::vector<ByteSpan>* spans) {
  std::string result(bytes);
  for (const ReferenceLine& line : referenceLines(bytes).lines) {
    if (line.text != searchLine) continue;
    const ByteSpan span = referenceRewrite(result, line, replacement);
    if (spans) spans->push_back(span);
    break;
  }
  return result;
}

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace

// Folding to capitals puts "ab" before "A_", as B is 66 and _ is 95; a prefix goes before the
// longer name. Names equal but for case still get a fixed order.
bool referenceComesBefore(std::string_view left, std::string_view right) {
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const auto l = static_cast<unsigned char>(upper(left[i]));
    const auto r = static_cast<unsigned char>(upper(right[i]));
    if (l != r) return l < r;
  }
  if (left.size() != right.size()) return left.size() < right.size();
  return left < right;
}

std::vector<std::string> referenceListing(std::vector<std::string> names,
                                          std::string_view extension) {
  std::vector<std::string> listed;
  for (std::string& name : names) {
    if (name.empty() || name.front() == '.' || name.size() <= extension.size())
      continue;
    bool matches = true;
    const std::size_t start = name.size() - extension.size();
    for (std::size_t i = 0; i < extension.size(); ++i)
      matches = matches && upper(name[start + i]) == upper(extension[i]);
    if (matches) listed.push_back(std::move(name));
  }
  std::sort(listed.begin(), listed.end(),
            [](const std::string& a, const std::string& b) {
              return referenceComesBefore(a, b);
            });
  return listed;
}

std::ostream& operator<<(std::ostream& out, const ReferenceLine& line) {
  out << "{" << line.position << ", \"";
  for (const char c : std::string_view(line.text).substr(0, 60)) {
    if (static_cast<unsigned char>(c) < 32)
      out << "\\x" << std::hex << int(c) << std::dec;
    else
      out << c;
  }
  if (line.text.size() > 60) out << "...(" << line.text.size() << ")";
  return out << "\", " << line.length << ", " << int(line.end) << "}";
}

std::string RewriteStates::check(const std::string& before,
                                 const std::string& after,
                                 const std::vector<ByteSpan>& spans,
                                 const std::string& now) {
  if (now.size() < before.size() || now.size() > after.size())
    return "a length no run leaves: " + std::to_string(now.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool asBefore = i < before.size() && now[i] == before[i];
    if (!asBefore && now[i] != after[i])
      return "byte " + std::to_string(i) +
             " is neither as it was nor as the rewrite leaves it";
  }
  for (const ByteSpan& span : spans) {
    // A line's NULs are never written: the text between them goes in
    // pieces, each whole or not at all, in file order.
    std::size_t pieceBegin = span.begin;
    while (pieceBegin < span.end) {
      std::size_t pieceEnd = pieceBegin;
      // Bytes past the old end, the added CR LF, have no old byte to be NUL and stay in the last
      // piece.
      while (pieceEnd < span.end &&
             (pieceEnd >= before.size() || before[pieceEnd] != '\0'))
        ++pieceEnd;
      if (std::string torn =
              checkPiece(before, after, now, span, {pieceBegin, pieceEnd});
          !torn.empty())
        return torn;
      pieceBegin = pieceEnd + 1;
    }
  }
  return "";
}

std::string RewriteStates::checkPiece(const std::string& before,
                                      const std::string& after,
                                      const std::string& now,
                                      const ByteSpan& line,
                                      const ByteSpan& piece) {
  int rewrittenBytes = 0;
  int originalBytes = 0;
  for (std::size_t i = piece.begin; i < piece.end; ++i) {
    // A byte the rewrite leaves alike tells nothing about whether it was written.
    if (i < before.size() && before[i] == after[i]) continue;
    // A byte `now` does not reach counts as original: with a last marker line blanked but its CR
    // LF missing, 8 rewritten and 2 original bytes make a torn piece.
    ++(i < now.size() && now[i] == after[i] ? rewrittenBytes : originalBytes);
  }
  const bool severalWrites = piece.end - piece.begin > LineScan::blockSize;
  // `torn_` rises only for a torn piece; with `tornAllowed_` at 1 the first passes and the second
  // fails.
  if (rewrittenBytes > 0 && originalBytes > 0 && !severalWrites &&
      ++torn_ > tornAllowed_)
    return "the line at " + std::to_string(line.begin + 1) + " is torn";
  if (rewrittenBytes > 0 && incompleteSeen_)
    return "the line at " + std::to_string(line.begin + 1) +
           " was rewritten before an earlier one";
  // Set after the test above, so a permitted torn piece does not fail for its own original bytes,
  // while a rewritten byte in a later piece or file does.
  if (originalBytes > 0) incompleteSeen_ = true;
  return "";
}

}  // namespace pwb::testing
