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

}  // namespace
}  // namespace pwb
