// Under a file size limit a write past it is short or refused: the run
// ends with 61 (disk full) after the report so far, instead of being
// killed by the limit's signal, and nothing is tried again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

constexpr long long limit = 1024;

// `offset` bytes of filler lines, then the line `text`, then more filler.
std::string fileWithLineAt(long long offset, const std::string& text) {
  std::string bytes;
  while (static_cast<long long>(bytes.size()) + 40 < offset)
    bytes += std::string(38, 'x') + "\r\n";
  bytes +=
      std::string(static_cast<std::size_t>(offset) - bytes.size() - 2, 'y') +
      "\r\n";
  return bytes + text + "\r\n" + std::string(600, 'z') + "\r\n";
}

struct LimitCase {
  const char* name;
  friend void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
  std::string program;
  long long lineOffset;  // where the line to rewrite starts in B
};

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, EndsTheRunWithDiskFull) {
  const LimitCase& limitCase = GetParam();
  const bool objrub = limitCase.program == OBJRUB_PATH;
  const std::string oldLine = objrub ? "#$(OBJS)" : "DEBUG = 0";
  const std::string newLine = objrub ? "        " : "DEBUG = 1";
  ScratchDirectory scratch;
  // A is rewritten below the limit; B's line reaches past it.
  scratch.write("A.MAK", oldLine + "\r\nA\r\n");
  const std::string b = fileWithLineAt(limitCase.lineOffset, oldLine);
  scratch.write("B.MAK", b);
  scratch.write("C.MAK", oldLine + "\r\n");

  const testing::ProgramResult result = testing::runProgramIn(
      scratch.path(), limitCase.program,
      objrub ? std::vector<std::string>{} : std::vector<std::string>{"/1"},
      {.fileSizeLimit = limit});

  const std::string before =
      objrub ? testing::objrubHeader("./*.MAK", 3) + testing::zone("A.MAK") +
                   testing::positionField(1) + " - Updated\r\n" +
                   testing::zone("B.MAK") +
                   testing::positionField(limitCase.lineOffset + 1) +
                   " - Updated\r\n"
             : testing::modsetHeader("./", 3, 0) +
                   testing::modsetRow("A.MAK", "UPDATED") +
                   testing::zone("B.MAK") + testing::zone("UPDATED");
  testing::expectFailureReport(result.output, before, 61,
                               objrub ? "OBJRUB" : "MODSET");
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(scratch.read("A.MAK"), newLine + "\r\nA\r\n");
  // The line goes out when the writer closes, after the report says so.
  // What fits below the limit is written, in one write; the rest of it is
  // lost, as on a full disk, and never tried again.
  std::string expectedB = b;
  const auto offset = static_cast<std::size_t>(limitCase.lineOffset);
  if (limitCase.lineOffset < limit)
    expectedB.replace(
        offset, static_cast<std::size_t>(limit) - offset,
        newLine.substr(0, static_cast<std::size_t>(limit) - offset));
  EXPECT_EQ(scratch.read("B.MAK"), expectedB);
  EXPECT_EQ(scratch.read("C.MAK"), oldLine + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FileSizeLimit,
    ::testing::Values(
        LimitCase{"ObjrubMarkerAcrossTheLimit", OBJRUB_PATH, limit - 4},
        LimitCase{"ObjrubMarkerPastTheLimit", OBJRUB_PATH, limit + 200},
        LimitCase{"ModsetSettingAcrossTheLimit", MODSET_PATH, limit - 6},
        LimitCase{"ModsetSettingPastTheLimit", MODSET_PATH, limit + 200}),
    [](const ::testing::TestParamInfo<LimitCase>& param) {
      return std::string(param.param.name);
    });

// Three markers of one block may go out in one write, but a write that
// fails before the last marker's line still ends the run before
// " - Updated", as it does where each line is written when the next one is
// given; only the last line's write waits for the close.
struct MarkersCase {
  const char* name;
  friend void PrintTo(const MarkersCase& c, std::ostream* out) {
    *out << c.name;
  }
  int limitInLine;  // the marker line (0 to 2) the limit falls in
  int limitOffset;  // how far into that line
};

class FileSizeLimitOnMarkersOfOneBlock
    : public ::testing::TestWithParam<MarkersCase> {};

TEST_P(FileSizeLimitOnMarkersOfOneBlock, FailsWhereEachLineWouldFail) {
  const MarkersCase& markersCase = GetParam();
  const std::string marker = "#$(OBJS)\r\n";
  const std::string blank = "        \r\n";
  // The limit holds for the report's own file too: the markers stand past
  // what the report needs.
  std::string b = "OBJS = " + std::string(limit, 'a') + ".obj\r\n";
  std::vector<std::size_t> offsets;
  for (int i = 0; i < 3; ++i) {
    offsets.push_back(b.size());
    b += marker + "x" + std::to_string(i) + "\r\n";
  }
  b += "end\r\n";
  const std::size_t limitAt =
      offsets[static_cast<std::size_t>(markersCase.limitInLine)] +
      static_cast<std::size_t>(markersCase.limitOffset);
  ScratchDirectory scratch;
  scratch.write("B.MAK", b);

  const testing::ProgramResult result =
      testing::runProgramIn(scratch.path(), OBJRUB_PATH, {},
                            {.fileSizeLimit = static_cast<long long>(limitAt)});

  std::string before =
      testing::objrubHeader("./*.MAK", 1) + testing::zone("B.MAK");
  for (const std::size_t offset : offsets)
    before += testing::positionField(static_cast<std::int64_t>(offset) + 1);
  if (markersCase.limitInLine == 2) before += " - Updated\r\n";
  testing::expectFailureReport(result.output, before, 61, "OBJRUB");
  EXPECT_EQ(result.exitCode, 255);
  // Every byte below the limit as one write per line would leave it, none
  // past it.
  std::string expected = b;
  for (const std::size_t offset : offsets)
    expected.replace(offset, blank.size(), blank);
  expected = expected.substr(0, limitAt) + b.substr(limitAt);
  EXPECT_EQ(scratch.read("B.MAK"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimitOnMarkersOfOneBlock,
    ::testing::Values(MarkersCase{"BeforeTheFirst", 0, 0},
                      MarkersCase{"InTheFirst", 0, 4},
                      MarkersCase{"InTheSecond", 1, 3},
                      MarkersCase{"AtTheLast", 2, 0},
                      MarkersCase{"InTheLast", 2, 9}),
    [](const ::testing::TestParamInfo<MarkersCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
