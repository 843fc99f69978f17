#include "common/files/line_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reference_model.h"
#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::HostCall;
using testing::runOn;

using ScannedLine = testing::ReferenceLine;

struct ScanOutcome {
  std::vector<ScannedLine> lines;
  int exitCode;
  std::string output;
};

ScanOutcome scan(const std::string& bytes, FakeHost& host) {
  host.addFile("F.MAK", bytes);
  ScanOutcome outcome;
  const auto result = runOn(host, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    while (scan.nextLine(line))
      outcome.lines.push_back({line.place.position, std::string(line.text),
                               line.place.length, line.place.end});
    EXPECT_FALSE(scan.nextLine(line));
  });
  outcome.exitCode = result.exitCode;
  outcome.output = result.output;
  return outcome;
}

std::vector<ScannedLine> scan(const std::string& bytes) {
  FakeHost host;
  const ScanOutcome outcome = scan(bytes, host);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(host.openHandles(), 0);
  return outcome.lines;
}

struct ScanCase {
  const char* name;
  friend void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }
  std::string bytes;
  std::vector<ScannedLine> lines;
};

class LineModelTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LineModelTest, GivesTheLinesAndPositions) {
  EXPECT_EQ(scan(GetParam().bytes), GetParam().lines);
}

using E = LineEnd;
const std::string nul(1, '\0');
const std::string ctrlZ = "\x1a";

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LineModelTest,
    ::testing::Values(
        ScanCase{"EmptyFile", "", {}},
        ScanCase{"CtrlZFirst", ctrlZ + "A\r\n", {}},
        ScanCase{"CrLfLines",
                 "A\r\nB\r\n",
                 {{1, "A", 1, E::crLf}, {4, "B", 1, E::crLf}}},
        ScanCase{"NoFinalLineEnd",
                 "A\r\nB",
                 {{1, "A", 1, E::crLf}, {4, "B", 1, E::endOfFile}}},
        ScanCase{"CrAloneEndsALine",
                 "A\rB\r\n",
                 {{1, "A", 1, E::cr}, {3, "B", 1, E::crLf}}},
        ScanCase{"LfInsideText", "A\nB\r\n", {{1, "A\nB", 3, E::crLf}}},
        ScanCase{
            "CrAfterLfStaysInText", "A\n\rB\r\n", {{1, "A\n\rB", 4, E::crLf}}},
        ScanCase{"EmptyLineThenLfText",
                 "\r\n\nX\r\n",
                 {{1, "", 0, E::crLf}, {3, "\nX", 2, E::crLf}}},
        ScanCase{"NulLeftOutButCounted",
                 "A" + nul + "B\r\nC",
                 {{1, "AB", 3, E::crLf}, {6, "C", 1, E::endOfFile}}},
        ScanCase{"CtrlZEndsTheData",
                 "A\r\n" + ctrlZ + "B\r\n",
                 {{1, "A", 1, E::crLf}}},
        ScanCase{"CtrlZInsideALine",
                 "AB" + ctrlZ + "C\r\n",
                 {{1, "AB", 2, E::endOfData}}},
        ScanCase{"CrThenEndOfFile", "A\r", {{1, "A", 1, E::cr}}},
        ScanCase{
            "CrCrLf", "A\r\r\n", {{1, "A", 1, E::cr}, {3, "", 0, E::crLf}}},
        ScanCase{"LfLfCr", "A\n\n\rB\r", {{1, "A\n\n\rB", 5, E::cr}}},
        ScanCase{"NulAfterLfResetsTheState",
                 "A\n" + nul + "\rB",
                 {{1, "A\n", 3, E::cr}, {5, "B", 1, E::endOfFile}}},
        ScanCase{"OnlyNuls", nul + nul, {{1, "", 2, E::endOfFile}}},
        ScanCase{"NulRunAfterLfEndsTheLfState",
                 "A\n" + nul + nul + nul + "\rB",
                 {{1, "A\n", 5, E::cr}, {7, "B", 1, E::endOfFile}}},
        ScanCase{"NulRunThenCtrlZ",
                 "A" + nul + nul + ctrlZ + "B",
                 {{1, "A", 3, E::endOfData}}},
        ScanCase{"LongLine",
                 std::string(300, 'x') + "\r\ny",
                 {{1, std::string(300, 'x'), 300, E::crLf},
                  {303, "y", 1, E::endOfFile}}}),
    [](const ::testing::TestParamInfo<ScanCase>& param) {
      return std::string(param.param.name);
    });

TEST(LineScan, LinesAcrossBlockBoundariesKeepTheirPositions) {
  // Lines of every length around the block size, so that a CR, its LF, a
  // NUL or a LF falls on each side of a boundary somewhere.
  std::string bytes;
  std::vector<ScannedLine> expected;
  for (int length = 8180; length < 8200; ++length) {
    const std::int64_t position = static_cast<std::int64_t>(bytes.size()) + 1;
    std::string text(static_cast<std::size_t>(length), 'q');
    text[static_cast<std::size_t>(length / 2)] = '\n';
    bytes += text + "\r\n";
    expected.push_back({position, text, length, E::crLf});
  }
  EXPECT_EQ(scan(bytes), expected);
}

TEST(LineScan, RunsOfNulsAcrossBlocksCountForPositionsOnly) {
  // A sparse file's hole: long runs of NULs, swept over in one go, across
  // several blocks, between and inside lines.
  const std::string hole(3 * 8192 + 17, '\0');
  const std::string bytes =
      "A" + hole + "B\r\n" + hole + "\n" + hole + "C\r\nD" + hole;
  const std::int64_t first = 1 + static_cast<std::int64_t>(hole.size()) + 1;
  EXPECT_EQ(
      scan(bytes),
      (std::vector<ScannedLine>{
          {1, "AB", first, E::crLf},
          {first + 3, "\nC", static_cast<std::int64_t>(2 * hole.size()) + 2,
           E::crLf},
          {first + 3 + static_cast<std::int64_t>(2 * hole.size()) + 4, "D",
           1 + static_cast<std::int64_t>(hole.size()), E::endOfFile}}));
}

TEST(LineScan, ReadsEachByteOnceInWholeBlocksAndNothingPastTheEnd) {
  // A read that stops short at the file's size has found the end; only one
  // that filled its buffer exactly to the end needs another to know it.
  constexpr std::size_t read = LineScan::readSize;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{7}, LineScan::blockSize, read - 1, read,
        read + 1, 3 * read + 5, 4 * read}) {
    std::string bytes;
    while (bytes.size() < size) bytes += std::string(98, 'z') + "\r\n";
    bytes.resize(size);
    FakeHost host;
    scan(bytes, host);
    std::int64_t next = 0;
    for (const testing::CallRecord& call : host.calls()) {
      if (call.call != HostCall::readAt) continue;
      EXPECT_EQ(call.offset, next) << "size " << size;
      next += static_cast<std::int64_t>(read);
    }
    for (std::size_t asked : host.readSizes())
      EXPECT_EQ(asked % LineScan::blockSize, 0u) << "size " << size;
    const std::size_t reads = size / read + 1;
    EXPECT_EQ(host.callCount(HostCall::readAt), static_cast<int>(reads))
        << "size " << size;
  }
}

TEST(LineScan, AShortReadBeforeTheFilesSizeIsNoEnd) {
  // A slow device may deliver less than asked anywhere: only a read that
  // reaches the size the file had when it was opened has found the end.
  FakeHost host;
  host.setReadLimit(1000);
  const std::string bytes(5000, 'z');
  EXPECT_EQ(scan(bytes + "\r\n", host).lines.size(), 1u);
  EXPECT_EQ(host.callCount(HostCall::readAt), 6);
}

TEST(LineScan, TextOf32766CharactersIsTheLongestAllowed) {
  // Also where one read holds the whole line and the lines around it.
  for (const std::string& around : {std::string(), std::string("a\r\n")}) {
    const auto withLine = [&](std::size_t length) {
      std::string bytes = around;
      bytes.append(length, 'm').append("\r\n").append(around);
      return bytes;
    };
    EXPECT_EQ(scan(withLine(32766)).size(), around.empty() ? 1u : 3u);
    FakeHost host;
    const ScanOutcome outcome = scan(withLine(32767), host);
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_NE(outcome.output.find("Error 05 occurred"), std::string::npos);
    EXPECT_EQ(host.openHandles(), 0);
  }
}

TEST(LineScan, NulBytesDoNotCountTowardsTheTextLimit) {
  const std::string bytes = std::string(32766, 'm') + std::string(100, '\0');
  EXPECT_EQ(scan(bytes).at(0).length, 32866);
}

// How a run reads a file: every line, only the lines equal to a text (as
// objrub does), or up to the first such line (as modset does).
enum class Reading { everyLine, linesEqual, firstEqual };

struct LineEndsCase {
  const char* name;
  friend void PrintTo(const LineEndsCase& c, std::ostream* out) {
    *out << c.name;
  }
  std::string bytes;
  Reading reading;
  std::string note;  // what follows "objrub: F.MAK: " on standard error
  // The failure's cause in words, after "cannot read: "; none: no failure.
  std::string failure;
};

class LineEndsTest : public ::testing::TestWithParam<LineEndsCase> {};

TEST_P(LineEndsTest, AFileWithoutCrLfIsNamedAfterTheRun) {
  const LineEndsCase& c = GetParam();
  FakeHost host;
  host.addFile("F.MAK", c.bytes);
  const auto result = runOn(host, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    switch (c.reading) {
      case Reading::everyLine:
        while (scan.nextLine(line)) {
        }
        break;
      case Reading::linesEqual:
        while (scan.nextLineEqualTo(line, "#$(OBJS)")) {
        }
        break;
      case Reading::firstEqual:
        scan.nextLineEqualTo(line, "DEBUG = 0");
        scan.close();
        break;
    }
  });
  EXPECT_EQ(result.exitCode, c.failure.empty() ? 0 : 255) << result.output;
  // After a failure, the failure in words comes first.
  const std::string failure =
      c.failure.empty()
          ? ""
          : "objrub: F.MAK: cannot read: " + c.failure + " (error 05)\n";
  EXPECT_EQ(
      host.errorOutput(),
      failure + (c.note.empty() ? "" : "objrub: F.MAK: " + c.note + "\n"));
  EXPECT_EQ(host.openHandles(), 0);
}

const std::string lfAlone =
    "lines end in LF alone, not CR LF; LF alone ends no line (convert with "
    "unix2dos)";
const std::string crAlone =
    "lines end in CR alone, not CR LF (convert with mac2unix, then "
    "unix2dos)";
const std::string lfAndCrAlone =
    "lines end in LF alone and in CR alone, not CR LF; LF alone ends no "
    "line (convert with mac2unix, then unix2dos)";

const std::string tooLong = "a line is longer than 32,766 characters";

// Lines of a makefile ended by LF alone, to at least `size` bytes.
std::string lfLines(std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += "all: $(PROJ).exe\n";
  return bytes;
}

// Plain lines, a marker among them, that a search passes over.
const std::string plainLines = [] {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += "$(CFLAGS_D) /FoX.obj X.C\r\n";
  return bytes + "#$(OBJS)\r\n";
}();

INSTANTIATE_TEST_SUITE_P(
    Files, LineEndsTest,
    ::testing::Values(
        LineEndsCase{"CrLf", "A\r\nB\r\n", Reading::everyLine, ""},
        LineEndsCase{"LfAlone", "A\nB\n", Reading::everyLine, lfAlone},
        LineEndsCase{"CrAlone", "A\rB\r", Reading::everyLine, crAlone},
        LineEndsCase{"Both", "A\nB\rC", Reading::everyLine, lfAndCrAlone},
        LineEndsCase{"OneCrLfIsEnough", "A\nB\nC\r\n", Reading::everyLine, ""},
        LineEndsCase{"CrLfAfterACrAlone", "A\rB\r\n", Reading::everyLine, ""},
        // A file without any line end, or without any byte, has no lines
        // to end.
        LineEndsCase{"NoLineEnd", "ABC", Reading::everyLine, ""},
        LineEndsCase{"Empty", "", Reading::everyLine, ""},
        // What follows the Ctrl-Z is no data.
        LineEndsCase{"CrLfAfterTheCtrlZ", "A\nB\x1a\r\n", Reading::everyLine,
                     lfAlone},
        // A CR right after a LF in the text is text too.
        LineEndsCase{"CrAfterALfIsText", "A\n\rB", Reading::everyLine, lfAlone},
        // Lines a search passes over end in CR LF.
        LineEndsCase{"PassedOverLines", plainLines + "x\ny",
                     Reading::linesEqual, ""},
        LineEndsCase{"SearchedLfAlone", "A\n#$(OBJS)\n", Reading::linesEqual,
                     lfAlone},
        LineEndsCase{"SearchedCrAlone", "A\r#$(OBJS)\rB", Reading::linesEqual,
                     crAlone},
        // A scan that stops at its line has not seen the rest; one that
        // found it at the end has.
        LineEndsCase{"StoppedAtTheLine", "DEBUG = 0\rA\rB\r",
                     Reading::firstEqual, ""},
        LineEndsCase{"TheLineLast", "A\rDEBUG = 0\r", Reading::firstEqual,
                     crAlone},
        // A line too long that LF alone has made: the run fails at it, and
        // says why in the failure's own line.
        LineEndsCase{"LfLinesTooLong", lfLines(40000), Reading::everyLine,
                     lfAlone,
                     tooLong + " (its lines end in LF alone, not CR LF)"},
        LineEndsCase{"LfAndCrAloneTooLong", "A\rB\r" + lfLines(40000),
                     Reading::everyLine, lfAndCrAlone,
                     tooLong +
                         " (its lines end in LF alone and in CR alone, not "
                         "CR LF)"},
        LineEndsCase{"SearchedLfLinesTooLong", lfLines(40000),
                     Reading::linesEqual, lfAlone,
                     tooLong + " (its lines end in LF alone, not CR LF)"},
        // Where a CR LF was met, or no LF alone, the line is long as it
        // stands.
        LineEndsCase{"OneLineTooLong", std::string(40000, 'a') + "\r\n",
                     Reading::everyLine, "", tooLong},
        LineEndsCase{"LfLinesTooLongAfterACrLf", "A\r\n" + lfLines(40000),
                     Reading::everyLine, "", tooLong},
        LineEndsCase{"LineTooLongAfterCrAlone",
                     "A\rB\r" + std::string(40000, 'a'), Reading::everyLine, "",
                     tooLong}),
    [](const ::testing::TestParamInfo<LineEndsCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
