/*
 * Runs the objrub program on projects in scratch directories and compares its report and the
 * makefiles it leaves byte for byte. The sample project is cleaned twice, so that the second run
 * shows nothing left to do. The ReportCase rows go through directory text, lines that only look
 * like markers, and the layout of a report with many positions; markers and fields build the long
 * inputs and the hexadecimal columns expected for them. The last test covers directory entries
 * that are named like makefiles but are not regular files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objrub/objrub_run.h"
#include "tests/expected_report.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::crlfLines;
using testing::modificationTime;
using testing::ProgramResult;
using testing::ScratchDirectory;
using testing::setModificationTime;

const std::string objrub = OBJRUB_PATH;
const std::string marker = "#$(OBJS)";
// Eight blanks, as long as the marker, so blanking one moves no other byte of the file and the
// positions after it still hold.
const std::string blank = "        ";

// A modification time long past that every file system holds exactly: FAT's
// clock starts in 1980 and counts in steps of two seconds.
constexpr long long oldTime = 946684800;  // 2000-01-01 00:00:00 UTC

TEST(Objrub, SampleProjectIsCleanedAndReported) {
  ScratchDirectory dir;
  testing::copyFiles(SAMPLE_DIR, dir.file("sample"));
  const std::string calc = dir.read("sample/CALC.MAK");
  const std::string hello = dir.read("sample/HELLO.MAK");
  const std::string termio = dir.read("sample/TERMIO.MAK");
  // Set before the run so that a rewrite would show as a newer time even if it wrote the same
  // bytes.
  setModificationTime(dir.file("sample/TERMIO.MAK"), oldTime);
  // Read back and not taken as oldTime, so the later check compares with what the file system
  // actually stored.
  const long long termioTime = modificationTime(dir.file("sample/TERMIO.MAK"));

  const ProgramResult result =
      testing::runProgramIn(dir.path(), objrub, {"sample"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, testing::objrubHeader("sample/*.MAK", 3) +
                               "CALC.MAK         516 - Updated\r\n"
                               "HELLO.MAK        372   424 - Updated\r\n"
                               "TERMIO.MAK      none\r\n"
                               "ok\r\n");

  // Builds the expected file from the original and the positions in the report, which are
  // hexadecimal and count from 1: 516 is offset 0x515. Equal lengths are exchanged, so the second
  // position in HELLO.MAK, 0x424, still holds after the first is blanked.
  auto blanked = [](std::string bytes,
                    const std::vector<std::size_t>& positions) {
    for (std::size_t position : positions) {
      // Checks the marker and its CR LF, ten bytes, before eight of them are blanked, so a wrong
      // position is reported here and not just as a difference between files.
      EXPECT_EQ(bytes.substr(position - 1, 10), "#$(OBJS)\r\n");
      bytes.replace(position - 1, 8, "        ");
    }
    return bytes;
  };
  EXPECT_EQ(dir.read("sample/CALC.MAK"), blanked(calc, {0x516}));
  EXPECT_EQ(dir.read("sample/HELLO.MAK"), blanked(hello, {0x372, 0x424}));
  EXPECT_EQ(dir.read("sample/TERMIO.MAK"), termio);
  // TERMIO.MAK has no marker, so it must not be written at all; equal bytes alone would not show
  // that.
  EXPECT_EQ(modificationTime(dir.file("sample/TERMIO.MAK")), termioTime);

  // Nothing is left to clean the second time.
  const ProgramResult again =
      testing::runProgramIn(dir.path(), objrub, {"sample"});
  EXPECT_EQ(again.output, testing::objrubHeader("sample/*.MAK", 3) +
                              "CALC.MAK        none\r\n"
                              "HELLO.MAK       none\r\n"
                              "TERMIO.MAK      none\r\n"
                              "ok\r\n");
}

// A row names in after just the files to be read back, so an empty list checks the report alone.
struct ReportCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> arguments;
  std::string report;
  std::vector<std::pair<std::string, std::string>> after;  // name, bytes
  friend void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
  }
};

class ObjrubReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ObjrubReportTest, ReportAndFilesAreExact) {
  const ReportCase& c = GetParam();
  // The directory proj is made even for a row without files, since the run starts inside it and
  // arguments such as ../proj/ lead back to it.
  ScratchDirectory dir;
  ::mkdir(dir.file("proj").c_str(), 0755);
  for (const auto& [name, bytes] : c.files) dir.write("proj/" + name, bytes);
  const ProgramResult result =
      testing::runProgramIn(dir.file("proj"), objrub, c.arguments);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, c.report);
  for (const auto& [name, bytes] : c.after)
    EXPECT_EQ(dir.read("proj/" + name), bytes) << name;
}

std::string markers(int count) {
  std::vector<std::string> lines(static_cast<std::size_t>(count), marker);
  return crlfLines(lines);
}

// Gives the columns for markers step bytes apart, each six wide. With a step of 10, the length of
// a marker line with its CR LF, the positions are 1, B, 15 and so on, and the twelfth is 1 + 11 *
// 10 = 111, or 6F.
std::string fields(int count, int step) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char field[8];
    std::snprintf(field, sizeof field, "%6X", 1 + i * step);
    text += field;
  }
  return text;
}

// The layout rows follow from a line of 80 columns: the name takes 14 and each position 6, so
// eleven positions fill it exactly (14 + 66 = 80) and a twelfth starts the next line. The ending
// takes 10, so it fits after nine positions (68 + 10 = 78) but goes down after ten (74 + 10 = 84).
// In the row with ABCDEFGH.MAK, 10 + 406 + 2 = 418 bytes stand before the second marker, which is
// therefore at 419, or 1A3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjrubReportTest,
    ::testing::Values(
        ReportCase{"EmptyTailIsTheCurrentDirectory",
                   {{"A.MAK", "x\r\n"}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) +
                       "A.MAK           none\r\nok\r\n",
                   {}},
        ReportCase{"NoMakefiles",
                   {{"A.STS", marker + "\r\n"}},
                   {},
                   testing::objrubHeader("./*.MAK", 0) + "ok\r\n",
                   {{"A.STS", marker + "\r\n"}}},
        ReportCase{"MissingDirectoryIsAnEmptyProject",
                   {},
                   {"nowhere"},
                   testing::objrubHeader("nowhere/*.MAK", 0) + "ok\r\n",
                   {}},
        ReportCase{"DirectoryWithSeparatorIsNotDoubled",
                   {},
                   {"../proj/"},
                   testing::objrubHeader("../proj/*.MAK", 0) + "ok\r\n",
                   {}},
        ReportCase{"BackslashSeparatesAndIsShownAsTyped",
                   {{"A.MAK", marker}},
                   {"..\\proj"},
                   testing::objrubHeader("..\\proj/*.MAK", 1) +
                       "A.MAK              1 - Updated\r\nok\r\n",
                   {{"A.MAK", blank + "\r\n"}}},
        ReportCase{"LettersAreNotRaised",
                   {},
                   {"../Proj"},
                   testing::objrubHeader("../Proj/*.MAK", 0) + "ok\r\n",
                   {}},
        ReportCase{
            "LookAlikesAreNoMarkers",
            {{"A.MAK", crlfLines({marker + " ", "\t" + marker, "#$(objs)",
                                  marker + " # c", " " + marker})}},
            {},
            testing::objrubHeader("./*.MAK", 1) +
                "A.MAK           none\r\nok\r\n",
            {{"A.MAK", crlfLines({marker + " ", "\t" + marker, "#$(objs)",
                                  marker + " # c", " " + marker})}}},
        ReportCase{
            "PositionsOfAnEightCharacterName",
            {{"ABCDEFGH.MAK", marker + "\r\n" + std::string(0x1A3 - 13, 'x') +
                                  "\r\n" + marker + "\r\n"}},
            {},
            testing::objrubHeader("./*.MAK", 1) +
                "ABCDEFGH.MAK       1   1A3 - Updated\r\nok\r\n",
            {{"ABCDEFGH.MAK", blank + "\r\n" + std::string(0x1A3 - 13, 'x') +
                                  "\r\n" + blank + "\r\n"}}},
        ReportCase{"LastLineWithoutLineEndGrowsByCrLf",
                   {{"A.MAK", "x\r\n" + marker}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) +
                       "A.MAK              4 - Updated\r\nok\r\n",
                   {{"A.MAK", "x\r\n" + blank + "\r\n"}}},
        ReportCase{"MarkerAfterCtrlZIsNotData",
                   {{"A.MAK", "x\r\n\x1a" + marker + "\r\n"}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) +
                       "A.MAK           none\r\nok\r\n",
                   {{"A.MAK", "x\r\n\x1a" + marker + "\r\n"}}},
        ReportCase{"NineMarkersFitOneLine",
                   {{"A.MAK", markers(9)}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) + "A.MAK         " +
                       fields(9, 10) + " - Updated\r\nok\r\n",
                   {{"A.MAK", crlfLines(std::vector<std::string>(9, blank))}}},
        ReportCase{"TenMarkersPushTheEndingDown",
                   {{"A.MAK", markers(10)}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) + "A.MAK         " +
                       fields(10, 10) + "\r\n - Updated\r\nok\r\n",
                   {}},
        ReportCase{"ElevenMarkersEndAtColumn80",
                   {{"A.MAK", markers(11)}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) + "A.MAK         " +
                       fields(11, 10) + "\r\n - Updated\r\nok\r\n",
                   {}},
        ReportCase{"TwelfthMarkerStartsTheNextLine",
                   {{"A.MAK", markers(12)}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) + "A.MAK         " +
                       fields(11, 10) + "\r\n" + "    6F - Updated\r\nok\r\n",
                   {}},
        ReportCase{"NoLimitOfSixteenMarkers",
                   {{"A.MAK", markers(30)}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) + "A.MAK         " +
                       fields(11, 10) + "\r\n" +
                       [] {
                         std::string s;
                         // Indexes 0 to 10 are on the first line. A continued line has no name, so
                         // it takes thirteen fields (13 * 6 = 78, while a fourteenth would need
                         // 84), from 6F to E7.
                         for (int i = 11; i < 24; ++i) {
                           char f[8];
                           std::snprintf(f, sizeof f, "%6X", 1 + i * 10);
                           s += f;
                         }
                         s += "\r\n";
                         // The last six, F1 to 123, leave room for the ending on the same line (36
                         // + 10 = 46).
                         for (int i = 24; i < 30; ++i) {
                           char f[8];
                           std::snprintf(f, sizeof f, "%6X", 1 + i * 10);
                           s += f;
                         }
                         return s;
                       }() +
                       " - Updated\r\nok\r\n",
                   {{"A.MAK", crlfLines(std::vector<std::string>(30, blank))}}},
        ReportCase{"EmptyMakefile",
                   {{"A.MAK", ""}},
                   {},
                   testing::objrubHeader("./*.MAK", 1) +
                       "A.MAK           none\r\nok\r\n",
                   {{"A.MAK", ""}}},
        ReportCase{
            "NamesInDirectoryOrderWhateverTheirCase",
            {{"b.mak", marker + "\r\n"}, {"A.Mak", "\r\n"}, {"C.MAK", "\r\n"}},
            {},
            testing::objrubHeader("./*.MAK", 3) +
                "A.Mak           none\r\nb.mak              1 - Updated\r\nC.MAK           none\r\nok\r\n",
            {}},
        ReportCase{"DotFilesAreHidden",
                   {{".A.MAK", marker}},
                   {},
                   testing::objrubHeader("./*.MAK", 0) + "ok\r\n",
                   {{".A.MAK", marker}}}),
    [](const ::testing::TestParamInfo<ReportCase>& param) {
      return std::string(param.param.name);
    });

// All four entries match *.MAK by name: a FIFO, a directory, a link to a missing name and a link
// to itself. A program that simply opened each match would hang at the FIFO, whose plain open for
// reading waits for a writer.
TEST(Objrub, SpecialFilesNamedLikeMakefilesAreNotListed) {
  // The string holds the reason why the scratch file system cannot take such entries, and is empty
  // where it can.
  if (!testing::scratchFileSystem().noSpecialFiles.empty())
    GTEST_SKIP() << testing::scratchFileSystem().noSpecialFiles;
  ScratchDirectory dir;
  ::mkfifo(dir.file("PIPE.MAK").c_str(), 0644);
  ::mkdir(dir.file("DIR.MAK").c_str(), 0755);
  ::symlink("missing", dir.file("DANGLING.MAK").c_str());
  ::symlink("LOOP.MAK", dir.file("LOOP.MAK").c_str());
  const ProgramResult result = testing::runProgramIn(dir.path(), objrub, {});
  EXPECT_EQ(result.exitCode, 0);
  // The count of 0 shows that the entries are left out of the listing itself, not just passed over
  // when the rows are printed.
  EXPECT_EQ(result.output, testing::objrubHeader("./*.MAK", 0) + "ok\r\n");
}

}  // namespace
}  // namespace pwb
