#include "tests/reference_model.h"

#include <algorithm>

namespace pwb::testing {

ReferenceScan referenceLines(std::string_view bytes) {
  ReferenceScan scan;
  // Nothing from the first Ctrl-Z on is data.
  const std::size_t dataEnd = std::min(bytes.find('\x1a'), bytes.size());
  std::size_t i = 0;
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
      if (c == '\0') {
        afterLineFeed = false;
        continue;
      }
      line.text += c;
      afterLineFeed = c == '\n';
      if (line.text.size() > referenceTextLimit) {
        scan.tooLong = true;
        return scan;
      }
    }
    scan.lines.push_back(std::move(line));
  }
  return scan;
}

ByteSpan referenceRewrite(std::string& bytes, const ReferenceLine& line,
                          std::string_view text) {
  ByteSpan span;
  span.begin = static_cast<std::size_t>(line.position - 1);
  span.end = span.begin + static_cast<std::size_t>(line.length);
  std::size_t next = 0;
  for (std::size_t i = span.begin; i < span.end; ++i)
    if (bytes[i] != '\0') bytes[i] = text[next++];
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

}  // namespace pwb::testing
