/*
 * Runs the modset program on projects in scratch directories and compares its output and the files
 * it leaves byte for byte. A RunCase holds the arguments, the files before the run, the report and
 * the files that should change, and one parameterized body carries out every such row. The suites
 * group the rows by what they vary: the switch, the directory text, the pairing of files, the
 * lines searched for and the end of a found line. The two plain tests make several runs on one
 * directory, so there each run starts from the files the last one left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modset/modset_run.h"
#include "tests/expected_report.h"
#include "tests/modset_files.h"
#include "tests/program_runner.h"
#include "tests/project_tree.h"

namespace pwb {
namespace {

using testing::crlfLines;
using testing::mak0;
using testing::mak1;
using testing::makefile;
using testing::ProgramResult;
using testing::ScratchDirectory;
using testing::statusFile;
using testing::sts0;
using testing::sts1;
using testing::unchanged;
using testing::updated;
using testing::usage;
using namespace std::string_literals;

const std::string modset = MODSET_PATH;

// Files under a scratch directory by relative path; the run starts in the
// scratch directory.
using Files = testing::ProjectTree;

struct RunCase {
  const char* name;
  std::vector<std::string> arguments;
  Files files;
  std::string report;
  Files changed;  // every other file must keep its bytes and its time
  std::vector<std::string> readOnly;
  friend void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }
};

class ModsetRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(ModsetRunTest, ReportAndFilesAreExact) {
  const RunCase& c = GetParam();
  ScratchDirectory dir;
  testing::writeProjectTree(dir, c.files);
  std::vector<std::string> readOnly;
  readOnly.reserve(c.readOnly.size());
  for (const std::string& path : c.readOnly) readOnly.push_back(dir.file(path));
  // A non-empty reason skips the row before the program runs, since a run over files that are
  // still writable would pass without proving anything about read-only ones. The files must exist
  // by now, so this comes after writeProjectTree.
  if (!readOnly.empty()) {
    if (const std::string why = testing::makeReadOnly(readOnly); !why.empty())
      GTEST_SKIP() << why;
  }

  const ProgramResult result =
      testing::runProgramIn(dir.path(), modset, c.arguments);
  // Zero is expected of every row, the usage text and a missing directory included, so only the
  // report tells these outcomes apart.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, c.report);

  testing::expectProjectTreeAfterRun(dir, c.files, c.changed);
}

// One project that either switch would change, if it were ever looked at.
const Files untouchable = {{"A.MAK", makefile(mak0)},
                           {"A.STS", statusFile(sts1)},
                           {"proj/B.MAK", makefile(mak1)}};

// The state before a /1 run: both files hold the line that such a run rewrites, and
// debugProjectDone is the same project after it.
const Files debugProject = {{"proj/A.MAK", makefile(mak0)},
                            {"proj/A.STS", statusFile(sts0)}};
const Files debugProjectDone = {{"proj/A.MAK", makefile(mak1)},
                                {"proj/A.STS", statusFile(sts1)}};

// Moves a project to another directory by replacing the first path component and keeping the rest
// from the slash on: with top/proj, proj/A.MAK becomes top/proj/A.MAK. Every path needs a slash,
// because find would otherwise give npos and substr would throw std::out_of_range.
Files inDirectory(const std::string& directory, const Files& files) {
  Files moved;
  for (const auto& [path, bytes] : files)
    moved.emplace_back(directory + path.substr(path.find('/')), bytes);
  return moved;
}

// None of these tails starts with /0 or /1; in the row with / and 1 as two arguments, a blank
// stands between them. Because untouchable holds a line to rewrite for each mode, a program that
// took such a tail for a switch would change a file and fail the empty list of changes: \0 proj
// read as /0 proj would rewrite proj/B.MAK.
INSTANTIATE_TEST_SUITE_P(
    UsageText, ModsetRunTest,
    ::testing::Values(
        RunCase{"NoTail", {}, untouchable, usage, {}},
        RunCase{"SwitchTwo", {"/2"}, untouchable, usage, {}},
        RunCase{"DigitWithoutSlash", {"1"}, untouchable, usage, {}},
        RunCase{"SlashAlone", {"/"}, untouchable, usage, {}},
        RunCase{"DashSwitch", {"-1"}, untouchable, usage, {}},
        RunCase{"SlashThenBlank", {"/", "1"}, untouchable, usage, {}},
        RunCase{"BackslashSwitch", {"\\0", "proj"}, untouchable, usage, {}}),
    [](const ::testing::TestParamInfo<RunCase>& param) {
      return std::string(param.param.name);
    });

// A /1 run turns mak0 and sts0 into mak1 and sts1, and /0 turns them back under a RELEASE header;
// a file already in the wanted mode is reported unchanged. In the last two rows the third
// character is dropped and not read as a directory: /12 acts as /1 with no directory text, so the
// header still says ./ and A.MAK there is updated.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModsetRunTest,
    ::testing::Values(
        RunCase{"DebugInTheCurrentDirectory",
                {"/1"},
                {{"A.MAK", makefile(mak0)}, {"A.STS", statusFile(sts0)}},
                testing::modsetHeader("./", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                {{"A.MAK", makefile(mak1)}, {"A.STS", statusFile(sts1)}}},
        RunCase{"Release",
                {"/0"},
                {{"A.MAK", makefile(mak1)}, {"A.STS", statusFile(sts1)}},
                testing::modsetHeader("./", 1, 1, "RELEASE") +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                {{"A.MAK", makefile(mak0)}, {"A.STS", statusFile(sts0)}}},
        RunCase{"AlreadyInTheWantedMode",
                {"/1"},
                {{"A.MAK", makefile(mak1)}, {"A.STS", statusFile(sts1)}},
                testing::modsetHeader("./", 1, 1) +
                    testing::modsetRow("A.MAK", unchanged, "A.STS", unchanged) +
                    "ok\r\n",
                {}},
        RunCase{"OnlyTheFirstTwoCharactersDecide",
                {"/12"},
                {{"A.MAK", makefile(mak0)}},
                testing::modsetHeader("./", 1, 0) +
                    testing::modsetRow("A.MAK", updated) + "ok\r\n",
                {{"A.MAK", makefile(mak1)}}},
        RunCase{"SwitchWithALetterAfterIt",
                {"/0X"},
                {{"A.MAK", makefile(mak1)}},
                testing::modsetHeader("./", 1, 0, "RELEASE") +
                    testing::modsetRow("A.MAK", updated) + "ok\r\n",
                {{"A.MAK", makefile(mak0)}}}),
    [](const ::testing::TestParamInfo<RunCase>& param) {
      return std::string(param.param.name);
    });

// The text after the switch is the directory, less one character that is skipped whatever it is.
// For /1 proj that is the blank, but /1proj loses its p, giving roj/ with counts 0 and 0, and the
// files in proj stay as they were. Further leading blanks go, while trailing ones belong to the
// name. A backslash separates directories in top\proj, yet the header shows the text as typed,
// with a slash added unless it already ends in one.
INSTANTIATE_TEST_SUITE_P(
    DirectoryText, ModsetRunTest,
    ::testing::Values(
        RunCase{"AfterTheSwitch",
                {"/1", "proj"},
                debugProject,
                testing::modsetHeader("proj/", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                debugProjectDone},
        RunCase{"WithItsSeparatorNotDoubled",
                {"/1", "proj/"},
                debugProject,
                testing::modsetHeader("proj/", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                debugProjectDone},
        RunCase{"LeadingBlanksGo",
                {"/1", "    proj"},
                debugProject,
                testing::modsetHeader("proj/", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                debugProjectDone},
        RunCase{"TrailingBlanksStay",
                {"/1", "proj  "},
                inDirectory("proj  ", debugProject),
                testing::modsetHeader("proj  /", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                inDirectory("proj  ", debugProjectDone)},
        RunCase{"LettersAreNotRaised",
                {"/1", "Proj"},
                inDirectory("Proj", debugProject),
                testing::modsetHeader("Proj/", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                inDirectory("Proj", debugProjectDone)},
        RunCase{"BackslashSeparatesAndIsShownAsTyped",
                {"/1", "top\\proj"},
                inDirectory("top/proj", debugProject),
                testing::modsetHeader("top\\proj/", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                inDirectory("top/proj", debugProjectDone)},
        RunCase{"CharacterAfterTheSwitchIsSkippedWhateverItIs",
                {"/1proj"},
                debugProject,
                testing::modsetHeader("roj/", 0, 0) + "ok\r\n",
                {}},
        RunCase{"DriveLetterLosesItsLetterWithoutABlank",
                {"/1C:\\WORK"},
                debugProject,
                testing::modsetHeader(":\\WORK/", 0, 0) + "ok\r\n",
                {}},
        RunCase{"MissingDirectoryIsAnEmptyProject",
                {"/0", "nowhere"},
                {},
                testing::modsetHeader("nowhere/", 0, 0, "RELEASE") + "ok\r\n",
                {}}),
    [](const ::testing::TestParamInfo<RunCase>& param) {
      return std::string(param.param.name);
    });

// Each makefile gets one row, and the n-th makefile is paired with the n-th status file. Surplus
// status files count in the header but are neither listed nor changed, so B.STS and C.STS keep
// sts0 beside a single makefile. The order ignores case: c.sts comes before Z.STS, though byte
// order would put Z (0x5A) before c (0x63), so A.Mak goes with c.sts and b.mak with Z.STS.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModsetRunTest,
    ::testing::Values(
        RunCase{"NoMakefileWithTwoStatusFiles",
                {"/1"},
                {{"A.STS", statusFile(sts0)}, {"B.STS", statusFile(sts0)}},
                testing::modsetHeader("./", 0, 2) + "ok\r\n",
                {}},
        RunCase{"ThreeMakefilesOneStatusFile",
                {"/1"},
                {{"A.MAK", makefile(mak0)},
                 {"B.MAK", makefile(mak1)},
                 {"C.MAK", makefile(mak0)},
                 {"A.STS", statusFile(sts0)}},
                testing::modsetHeader("./", 3, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    testing::modsetRow("B.MAK", unchanged) +
                    testing::modsetRow("C.MAK", updated) + "ok\r\n",
                {{"A.MAK", makefile(mak1)},
                 {"C.MAK", makefile(mak1)},
                 {"A.STS", statusFile(sts1)}}},
        RunCase{"OneMakefileThreeStatusFiles",
                {"/1"},
                {{"A.MAK", makefile(mak1)},
                 {"A.STS", statusFile(sts0)},
                 {"B.STS", statusFile(sts0)},
                 {"C.STS", statusFile(sts0)}},
                testing::modsetHeader("./", 1, 3) +
                    testing::modsetRow("A.MAK", unchanged, "A.STS", updated) +
                    "ok\r\n",
                {{"A.STS", statusFile(sts1)}}},
        RunCase{"PairedByDirectoryOrderNotByName",
                {"/1"},
                {{"b.mak", makefile(mak0)},
                 {"A.Mak", makefile(mak1)},
                 {"Z.STS", statusFile(sts0)},
                 {"c.sts", statusFile(sts1)}},
                testing::modsetHeader("./", 2, 2) +
                    testing::modsetRow("A.Mak", unchanged, "c.sts", unchanged) +
                    testing::modsetRow("b.mak", updated, "Z.STS", updated) +
                    "ok\r\n",
                {{"b.mak", makefile(mak1)}, {"Z.STS", statusFile(sts1)}}},
        RunCase{"DotFilesAreHidden",
                {"/1"},
                {{".A.MAK", makefile(mak0)}, {".A.STS", statusFile(sts0)}},
                testing::modsetHeader("./", 0, 0) + "ok\r\n",
                {}}),
    [](const ::testing::TestParamInfo<RunCase>& param) {
      return std::string(param.param.name);
    });

// A search line is the whole line of the opposite mode, matched with its exact case and blanks,
// and only in its own kind of file: sts0 in a makefile and mak0 in a status file are passed over.
// Under /0 the makefile mak0, mak1, X, mak1 has its first match on the second line, which alone is
// rewritten; the fourth stays mak1. Data ends at Ctrl-Z (0x1A), so a match behind it does not
// count. A read-only file passes as long as it has nothing to change.
INSTANTIATE_TEST_SUITE_P(
    SearchLines, ModsetRunTest,
    ::testing::Values(
        RunCase{"LookAlikesAreNotMatched",
                {"/1"},
                {{"A.MAK",
                  crlfLines({"DEBUG=0", mak0 + " ", "debug = 0", " " + mak0,
                             "DEBUG = 00", "\t" + mak0, sts0})},
                 {"A.STS", crlfLines({"\tbuild: macro DEBUG \"0\"",
                                      "    build: macro DEBUG '0'", sts0 + " ",
                                      "    build: macro debug \"0\"",
                                      "   build: macro DEBUG \"0\"", mak0})}},
                testing::modsetHeader("./", 1, 1) +
                    testing::modsetRow("A.MAK", unchanged, "A.STS", unchanged) +
                    "ok\r\n",
                {}},
        RunCase{"EmptyFiles",
                {"/1"},
                {{"A.MAK", ""}, {"A.STS", ""}},
                testing::modsetHeader("./", 1, 1) +
                    testing::modsetRow("A.MAK", unchanged, "A.STS", unchanged) +
                    "ok\r\n",
                {}},
        RunCase{"OnlyTheFirstSearchLineChanges",
                {"/0"},
                {{"A.MAK", crlfLines({mak0, mak1, "X", mak1})},
                 {"A.STS", crlfLines({sts1, sts1})}},
                testing::modsetHeader("./", 1, 1, "RELEASE") +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                {{"A.MAK", crlfLines({mak0, mak0, "X", mak1})},
                 {"A.STS", crlfLines({sts0, sts1})}}},
        RunCase{"SearchLineAfterCtrlZIsNotData",
                {"/1"},
                {{"A.MAK", "X\r\n\x1a" + makefile(mak0)}},
                testing::modsetHeader("./", 1, 0) +
                    testing::modsetRow("A.MAK", unchanged) + "ok\r\n",
                {}},
        RunCase{"ReadOnlyFilesWithoutASearchLinePass",
                {"/1"},
                {{"A.MAK", makefile(mak1)},
                 {"A.STS", statusFile(sts1)},
                 {"B.MAK", makefile(mak0)}},
                testing::modsetHeader("./", 2, 1) +
                    testing::modsetRow("A.MAK", unchanged, "A.STS", unchanged) +
                    testing::modsetRow("B.MAK", updated) + "ok\r\n",
                {{"B.MAK", makefile(mak1)}},
                {"A.MAK", "A.STS"}}),
    [](const ::testing::TestParamInfo<RunCase>& param) {
      return std::string(param.param.name);
    });

// A found line that does not end in CR LF keeps the end it has, so no byte
// of another line is covered; only a last line with no end at all gets
// CR LF, as every other rewrite of a project file does.
INSTANTIATE_TEST_SUITE_P(
    FoundLineEnds, ModsetRunTest,
    ::testing::Values(
        RunCase{"LastLineWithoutLineEndGetsCrLf",
                {"/1"},
                {{"A.MAK", "X\r\n" + mak0}, {"A.STS", "X\r\n" + sts0}},
                testing::modsetHeader("./", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                {{"A.MAK", "X\r\n" + mak1 + "\r\n"},
                 {"A.STS", "X\r\n" + sts1 + "\r\n"}}},
        RunCase{"LineEndedByACrAloneKeepsIt",
                {"/1"},
                {{"A.MAK", mak0 + "\rPROJ = A\r\n"},
                 {"A.STS", sts0 + "\r[edit-]\r\n"}},
                testing::modsetHeader("./", 1, 1) +
                    testing::modsetRow("A.MAK", updated, "A.STS", updated) +
                    "ok\r\n",
                {{"A.MAK", mak1 + "\rPROJ = A\r\n"},
                 {"A.STS", sts1 + "\r[edit-]\r\n"}}},
        RunCase{"LineEndedByCtrlZKeepsIt",
                {"/0"},
                {{"A.MAK", "X\r\n" + mak1 + "\x1a" + "DEBUG = 1\r\n"}},
                testing::modsetHeader("./", 1, 0, "RELEASE") +
                    testing::modsetRow("A.MAK", updated) + "ok\r\n",
                {{"A.MAK", "X\r\n" + mak0 + "\x1a" + "DEBUG = 1\r\n"}}},
        RunCase{"NulBytesInTheLineStay",
                {"/1"},
                {{"A.MAK", "DEBUG\0 = \0\0"s + "0\r\nX\r\n"}},
                testing::modsetHeader("./", 1, 0) +
                    testing::modsetRow("A.MAK", updated) + "ok\r\n",
                {{"A.MAK", "DEBUG\0 = \0\0"s + "1\r\nX\r\n"}}}),
    [](const ::testing::TestParamInfo<RunCase>& param) {
      return std::string(param.param.name);
    });

// Takes the sample from its mixed state to one mode and then to the other. CALC starts in the /1
// state while HELLO and TERMIO start in the /0 state, so the first run must leave CALC alone and
// the second must change all three.
TEST(Modset, SampleProjectSwitchesBothWays) {
  ScratchDirectory dir;
  testing::copyFiles(SAMPLE_DIR, dir.file("sample"));
  // Holds the bytes from before the first run; every expected content below is derived from them,
  // so they must be read before the program starts.
  std::map<std::string, std::string> original;
  for (const char* name : {"CALC.MAK", "CALC.STS", "HELLO.MAK", "HELLO.STS",
                           "TERMIO.MAK", "TERMIO.STS"})
    original[name] = dir.read(std::string("sample/") + name);
  // The one line that differs between the modes, at the place it stands.
  auto withSetting = [&](const std::string& name, const std::string& from,
                         const std::string& to) {
    std::string bytes = original[name];
    // The CR LF on both sides makes this a whole-line match, so a longer line that contains the
    // setting is not taken; it also means the line cannot be the first of the file. find gives the
    // place of the CR before the line, and the setting itself starts two bytes on: found at 100,
    // it is replaced from 102.
    const auto at = bytes.find("\r\n" + from + "\r\n");
    // ASSERT_NE cannot be used here, as it returns without a value and this lambda returns a
    // string.
    EXPECT_NE(at, std::string::npos) << name;
    // Without this test a missing line would give npos + 2, which wraps round to 1, and the text
    // from the second byte on would be overwritten.
    if (at != std::string::npos) bytes.replace(at + 2, from.size(), to);
    return bytes;
  };

  const ProgramResult debug =
      testing::runProgramIn(dir.path(), modset, {"/1", "sample"});
  EXPECT_EQ(debug.exitCode, 0);
  EXPECT_EQ(
      debug.output,
      testing::modsetHeader("sample/", 3, 3) +
          testing::modsetRow("CALC.MAK", unchanged, "CALC.STS", unchanged) +
          testing::modsetRow("HELLO.MAK", updated, "HELLO.STS", updated) +
          testing::modsetRow("TERMIO.MAK", updated, "TERMIO.STS", updated) +
          "ok\r\n");
  EXPECT_EQ(dir.read("sample/CALC.MAK"), original["CALC.MAK"]);
  EXPECT_EQ(dir.read("sample/CALC.STS"), original["CALC.STS"]);
  EXPECT_EQ(dir.read("sample/HELLO.MAK"), withSetting("HELLO.MAK", mak0, mak1));
  EXPECT_EQ(dir.read("sample/HELLO.STS"), withSetting("HELLO.STS", sts0, sts1));
  EXPECT_EQ(dir.read("sample/TERMIO.MAK"),
            withSetting("TERMIO.MAK", mak0, mak1));
  EXPECT_EQ(dir.read("sample/TERMIO.STS"),
            withSetting("TERMIO.STS", sts0, sts1));

  // All three projects are in the /1 state by now, which is why every row says updated this time.
  const ProgramResult release =
      testing::runProgramIn(dir.path(), modset, {"/0", "sample"});
  EXPECT_EQ(
      release.output,
      testing::modsetHeader("sample/", 3, 3, "RELEASE") +
          testing::modsetRow("CALC.MAK", updated, "CALC.STS", updated) +
          testing::modsetRow("HELLO.MAK", updated, "HELLO.STS", updated) +
          testing::modsetRow("TERMIO.MAK", updated, "TERMIO.STS", updated) +
          "ok\r\n");
  EXPECT_EQ(dir.read("sample/CALC.MAK"), withSetting("CALC.MAK", mak1, mak0));
  EXPECT_EQ(dir.read("sample/CALC.STS"), withSetting("CALC.STS", sts1, sts0));
  for (const char* name :
       {"HELLO.MAK", "HELLO.STS", "TERMIO.MAK", "TERMIO.STS"})
    EXPECT_EQ(dir.read(std::string("sample/") + name), original[name]) << name;
}

TEST(Modset, EachRunRewritesTheNextOfTwoSearchLines) {
  ScratchDirectory dir;
  dir.write("A.MAK", crlfLines({mak0, "X", mak0}));
  const std::string rows[] = {testing::modsetRow("A.MAK", updated),
                              testing::modsetRow("A.MAK", updated),
                              testing::modsetRow("A.MAK", unchanged)};
  const std::string after[] = {crlfLines({mak1, "X", mak0}),
                               crlfLines({mak1, "X", mak1}),
                               crlfLines({mak1, "X", mak1})};
  for (int run = 0; run < 3; ++run) {
    const ProgramResult result =
        testing::runProgramIn(dir.path(), modset, {"/1"});
    EXPECT_EQ(result.output,
              testing::modsetHeader("./", 1, 0) + rows[run] + "ok\r\n")
        << run;
    // Read after each run and not just after the last, so a program that changed both lines at
    // once would be caught at run 0.
    EXPECT_EQ(dir.read("A.MAK"), after[run]) << run;
  }
}

}  // namespace
}  // namespace pwb
