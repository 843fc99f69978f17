// The scanner against a plain byte-at-a-time line reader on random files:
// its fast paths must hand out exactly what the line model says.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/files/line_scan.h"
#include "tests/reference_model.h"
#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::runOn;

using ReadLine = testing::ReferenceLine;

// The line model's answer, from the byte-at-a-time reference reader.
std::vector<ReadLine> readOneByOne(const std::string& bytes) {
  const testing::ReferenceScan reference = testing::referenceLines(bytes);
  EXPECT_FALSE(reference.tooLong);
  std::vector<ReadLine> lines;
  lines.reserve(reference.lines.size());
  for (const testing::ReferenceLine& line : reference.lines)
    lines.push_back({line.position, line.text, line.length, line.end});
  return lines;
}

// What a scan hands out: every line, or (with `text`) only the lines equal
// to it, taken `room` at a time where `room` is not zero; each read
// delivers at most `readLimit` bytes.
std::vector<ReadLine> scanned(const std::string& bytes,
                              const std::optional<std::string>& text = {},
                              std::size_t readLimit = SIZE_MAX,
                              std::size_t room = 0) {
  FakeHost host;
  host.setReadLimit(readLimit);
  host.addFile("F.MAK", bytes);
  std::vector<ReadLine> lines;
  const auto result = runOn(host, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    std::vector<LinePlace> places(room);
    for (;;) {
      const std::size_t taken =
          text && room > 0
              ? scan.takeLinesEqualTo(*text, places.data(), places.size())
              : 0;
      for (std::size_t i = 0; i < taken; ++i)
        lines.push_back(
            {places[i].position, *text, places[i].length, places[i].end});
      if (taken > 0) continue;
      if (!(text ? scan.nextLineEqualTo(line, *text) : scan.nextLine(line)))
        break;
      lines.push_back({line.place.position, std::string(line.text),
                       line.place.length, line.place.end});
    }
    EXPECT_FALSE(scan.nextLine(line));
  });
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(host.openHandles(), 0);
  return lines;
}

std::vector<ReadLine> equalTo(const std::vector<ReadLine>& lines,
                              const std::string& text) {
  std::vector<ReadLine> wanted;
  for (const ReadLine& line : lines)
    if (line.text == text) wanted.push_back(line);
  return wanted;
}

// Lines of text with, now and then, every kind of odd byte, so that line
// ends, NULs and lone CRs and LFs fall on every side of block and chunk
// boundaries; a quarter of them are `text` or as long as it.
std::string randomFile(std::mt19937& random, std::size_t size,
                       const std::string& text, int oddness) {
  static const char odd[] = {'\0', '\n', '\r', '\x8d', '\x8a', '\x80'};
  std::string bytes;
  while (bytes.size() < size) {
    const auto kind = static_cast<unsigned>(random() % 20);
    if (kind < 3) {
      bytes += text;
    } else {
      const std::size_t n = kind < 5    ? text.size()
                            : kind < 10 ? random() % 5
                            : kind < 19 ? random() % 80
                                        : 8000 + random() % 400;
      for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<int>(random() % 1000) < oddness
                     ? odd[random() % sizeof odd]
                     : static_cast<char>(' ' + random() % 95);
    }
    bytes += random() % 50 == 0 ? "\r" : "\r\n";
  }
  bytes.resize(size);
  if (random() % 8 == 0) bytes[random() % size] = '\x1a';
  return bytes;
}

TEST(LineScanRandom, HandsOutWhatTheLineModelSays) {
  std::mt19937 random(2024);
  for (int round = 0; round < 400; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(' ' + random() % 95);
    const int oddness = round % 3 == 0 ? 0 : round % 3 == 1 ? 5 : 100;
    // Files of a few blocks, and now and then of a few reads.
    const std::size_t size =
        1 + random() % (round % 10 == 0 ? 2 * LineScan::readSize
                                        : 3 * LineScan::blockSize);
    const std::string bytes = randomFile(random, size, text, oddness);
    // Now and then the host delivers short reads, so that blocks end
    // anywhere.
    const std::size_t readLimit =
        round % 4 == 3 ? 1 + random() % 300 : SIZE_MAX;
    const std::vector<ReadLine> expected = readOneByOne(bytes);
    EXPECT_EQ(scanned(bytes, {}, readLimit), expected) << "round " << round;
    EXPECT_EQ(scanned(bytes, text, readLimit), equalTo(expected, text))
        << "round " << round << ", text " << text;
    // Taken in bulk, a few at a time, so that the room runs out anywhere.
    EXPECT_EQ(scanned(bytes, text, readLimit, 1 + random() % 4),
              equalTo(expected, text))
        << "round " << round << ", text " << text << ", in bulk";
    if (HasFailure()) return;
  }
}

TEST(LineScanRandom, TheTextOnEveryBlockAndReadBoundary) {
  // The text sought starting at each place around the end of the first
  // block and of the first read, after lines of the other kinds.
  for (const std::size_t boundary : {LineScan::blockSize, LineScan::readSize}) {
    for (std::size_t shift = 0; shift < 80; ++shift) {
      std::string bytes;
      while (bytes.size() < boundary) bytes += std::string(58, 'p') + "\r\n";
      bytes.resize(boundary - 40 + shift - 2);
      bytes += "\r\n#$(OBJS)\r\nq\r\n\n#$(OBJS)\r\n#$(OBJS)";
      const std::vector<ReadLine> expected = readOneByOne(bytes);
      EXPECT_EQ(scanned(bytes, "#$(OBJS)"), equalTo(expected, "#$(OBJS)"))
          << "boundary " << boundary << ", shift " << shift;
      EXPECT_EQ(scanned(bytes, "#$(OBJS)", SIZE_MAX, 2),
                equalTo(expected, "#$(OBJS)"))
          << "boundary " << boundary << ", shift " << shift << ", in bulk";
      EXPECT_EQ(scanned(bytes), expected)
          << "boundary " << boundary << ", shift " << shift;
    }
  }
}

TEST(LineScanRandom, PassedOverLinesStillObeyTheTextLimit) {
  // A line too long before a marker, and after one, within one read: the
  // run fails at it, and finds no marker after it.
  const std::string tooLong = std::string(32767, 'm') + "\r\n";
  for (const auto& [bytes, markers] :
       {std::pair{"#$(OBJS)\r\n" + tooLong, 1},
        std::pair{"a\r\n" + tooLong + "#$(OBJS)\r\n", 0}}) {
    FakeHost host;
    host.addFile("F.MAK", bytes);
    int found = 0;
    const auto result = runOn(host, [&](ToolRun& run) {
      LineScan scan(run.files(), "F.MAK");
      Line line;
      while (scan.nextLineEqualTo(line, "#$(OBJS)")) ++found;
    });
    EXPECT_EQ(found, markers);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_NE(result.output.find("Error 05 occurred"), std::string::npos);
    EXPECT_EQ(host.openHandles(), 0);
  }
}

TEST(LineScanRandom, AClosedScanHandsOutNoMoreLines) {
  // The lines after the first are already in the scan's block.
  FakeHost host;
  host.addFile("F.MAK", "A\r\nB\r\nC\r\n");
  const auto result = runOn(host, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    ASSERT_TRUE(scan.nextLine(line));
    scan.close();
    EXPECT_FALSE(scan.nextLine(line));
    EXPECT_FALSE(scan.nextLineEqualTo(line, "C"));
  });
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(host.openHandles(), 0);
}

}  // namespace
}  // namespace pwb
