// Both built programs failing, end to end: each case a tool and what it
// meets, with the report up to the failure, its number, and every file as
// the run leaves it: a rewrite made before the failure stays made, and no
// other file is written (its bytes and its time stay). The end-to-end
// tests on disk images run this table on each file system too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/modset_files.h"
#include "tests/objrub_files.h"
#include "tests/program_runner.h"
#include "tests/project_tree.h"

namespace pwb {
namespace {

using testing::makefile;
using testing::modsetHeader;
using testing::modsetRow;
using testing::objrubHeader;
using testing::positionField;
using testing::ScratchDirectory;
using testing::statusFile;
using testing::updated;
using testing::zone;

// A built program, and what every run of it shares.
struct Tool {
  const char* name;
  std::string program;
  std::vector<std::string> switches;  // before the directory
  const char* module;
  // What the report holds before a failure that comes before its first
  // line: objrub's opening empty line, and nothing of modset's, which
  // clears the screen first.
  std::string beforeAnyLine;
  std::string line;  // the line it rewrites, with its CR LF
};

const Tool objrub{"Objrub", OBJRUB_PATH, {},
                  "OBJRUB", "\r\n",      testing::markerLine};
const Tool modset{"Modset", MODSET_PATH, {"/1"}, "MODSET", "", "DEBUG = 0\r\n"};

// Files under the scratch directory by relative path; the run starts in it.
using Files = testing::ProjectTree;

struct FailureCase {
  std::string name;
  friend void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
  }
  Tool tool;
  std::vector<std::string> arguments;
  Files files;
  std::string report;  // what stands before the failure report; all of it
                       // when the run must end well
  int failure;         // 0: the run must end well
  Files changed;       // what the run rewrites, as it must leave it
  // Given the read-only attribute, where the file system keeps it.
  std::vector<std::string> readOnly = {};
  // Closed to the run by their permission bits, opened again after it.
  std::vector<std::string> denied = {};
  // Symbolic links and what else the files do not make.
  std::function<void(const ScratchDirectory&)> setUp = nullptr;
  bool needsLinks = false;
  // The directory's name is longer than any a file system holds, and the
  // file system must say so: some say only that it is not there (FAT
  // through fusefat), and the run then reports an empty project.
  bool needsNameRefused = false;
};

class ToolFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ToolFailure, EndsWithItsNumberAndWritesNoOtherFile) {
  const FailureCase& c = GetParam();
  if (c.needsLinks && !testing::scratchFileSystem().noSpecialFiles.empty())
    GTEST_SKIP() << testing::scratchFileSystem().noSpecialFiles;
  if (!c.denied.empty())
    if (const auto why = testing::whyPermissionBitsCannotBind(c.tool.program))
      GTEST_SKIP() << *why;
  ScratchDirectory dir;
  if (c.needsNameRefused) {
    struct stat st;
    if (::stat(dir.file(c.arguments.back()).c_str(), &st) == 0 ||
        errno != ENAMETOOLONG)
      GTEST_SKIP() << "this file system does not refuse a name of "
                   << c.arguments.back().size() << " characters";
  }
  testing::writeProjectTree(dir, c.files);
  if (c.setUp) c.setUp(dir);
  if (!c.readOnly.empty()) {
    std::vector<std::string> paths;
    paths.reserve(c.readOnly.size());
    for (const std::string& path : c.readOnly) paths.push_back(dir.file(path));
    if (const std::string why = testing::makeReadOnly(paths); !why.empty())
      GTEST_SKIP() << why;
  }
  for (const std::string& path : c.denied) {
    struct stat st;
    ASSERT_EQ(::chmod(dir.file(path).c_str(), 0), 0) << path;
    if (::stat(dir.file(path).c_str(), &st) != 0 || (st.st_mode & 0777) != 0)
      GTEST_SKIP() << "this file system keeps no permission bits";
  }

  std::vector<std::string> arguments = c.tool.switches;
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const testing::ProgramResult result =
      testing::runProgramIn(dir.path(), c.tool.program, arguments,
                            {.boundByPermissionBits = !c.denied.empty()});
  for (const std::string& path : c.denied)
    ::chmod(dir.file(path).c_str(),
            std::filesystem::is_directory(dir.file(path)) ? 0755 : 0644);

  if (c.failure == 0) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, c.report);
  } else {
    EXPECT_EQ(result.exitCode, 255);
    testing::expectFailureReport(result.output, c.report, c.failure,
                                 c.tool.module);
  }
  testing::expectProjectTreeAfterRun(dir, c.files, c.changed);
}

// What either tool meets before it lists a file: a directory text it
// cannot reach, a directory it may not read. The report holds nothing but
// what comes before its first line.
struct Situation {
  const char* name;
  std::string directory;
  int failure;
  bool linkLoop = false;     // the directory is a link to itself
  bool unreadable = false;   // the directory holds a file, and is closed
  bool nameTooLong = false;  // longer than any file system's names
};

const std::vector<Situation> beforeAnyFile = {
    {"DriveLetter", "C:\\PROJ", 68},
    {"DriveLetterAlone", "a:", 68},
    {"TabBeforeTheDirectory", "\tproj", 64},
    {"StartOfHeadingInTheDirectory", "pro\x01j", 64},
    {"EscapeSequenceInTheDirectory", "\x1b[2Jproj", 64},
    {"LineFeedInTheDirectory", "pro\nj", 64},
    {"PathTooLongForTheHost", std::string(5000, 'd'), 64},
    {"NameTooLongForTheHost", std::string(300, 'd'), 64, false, false, true},
    {"DirectoryIsALinkLoop", "loop", 76, true},
    {"UnreadableDirectory", "locked", 70, false, true},
};

std::vector<FailureCase> beforeAnyFileForEachTool() {
  std::vector<FailureCase> cases;
  for (const Tool& tool : {objrub, modset})
    for (const Situation& s : beforeAnyFile) {
      FailureCase c{std::string(tool.name) + s.name,
                    tool,
                    {s.directory},
                    {},
                    tool.beforeAnyLine,
                    s.failure,
                    {}};
      if (s.unreadable) {
        c.files = {{s.directory + "/A.MAK", tool.line}};
        c.denied = {s.directory};
      }
      c.needsNameRefused = s.nameTooLong;
      if (s.linkLoop) {
        c.needsLinks = true;
        c.setUp = [](const ScratchDirectory& dir) {
          ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
        };
      }
      cases.push_back(std::move(c));
    }
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<FailureCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(BeforeAnyFile, ToolFailure,
                         ::testing::ValuesIn(beforeAnyFileForEachTool()),
                         caseName);

const std::string& marker = testing::markerLine;
const std::string& blank = testing::blankLine;
const std::string debug0 = "DEBUG = 0\r\n";
const std::string debug1 = "DEBUG = 1\r\n";
const std::string mak0 = makefile(testing::mak0);
const std::string mak1 = makefile(testing::mak1);
const std::string sts0 = statusFile(testing::sts0);
const std::string sts1 = statusFile(testing::sts1);

// Longer than the longest line the tools read, by one.
const std::string tooLong = std::string(32767, 'y') + "\r\n";

std::vector<std::string> none() { return {}; }

INSTANTIATE_TEST_SUITE_P(
    AtAFile, ToolFailure,
    ::testing::Values(
        // Whoever runs, root included: a file without a write bit is
        // read-only. The failure comes after what was found in it, and
        // no later file is opened.
        FailureCase{"ObjrubReadOnlyMakefileWithAMarker",
                    objrub,
                    none(),
                    {{"A.MAK", marker},
                     {"B.MAK", "x\r\n" + marker},
                     {"C.MAK", marker},
                     {"D.MAK", "x\r\n"}},
                    objrubHeader("./*.MAK", 4) +
                        "A.MAK              1 - Updated\r\n"
                        "B.MAK              4",
                    75,
                    {{"A.MAK", blank}},
                    {"B.MAK"}},
        FailureCase{
            "ObjrubReadOnlyMakefileWithoutAMarker",
            objrub,
            none(),
            {{"A.MAK", "x\r\n"}},
            objrubHeader("./*.MAK", 1) + "A.MAK           none\r\nok\r\n",
            0,
            {},
            {"A.MAK"}},
        FailureCase{"ModsetReadOnlyMakefileWithASearchLine",
                    modset,
                    none(),
                    {{"A.MAK", mak0},
                     {"A.STS", sts0},
                     {"B.MAK", mak0},
                     {"B.STS", sts0},
                     {"C.MAK", mak0}},
                    modsetHeader("./", 3, 2) +
                        modsetRow("A.MAK", updated, "A.STS", updated) +
                        "B.MAK         ",
                    75,
                    {{"A.MAK", mak1}, {"A.STS", sts1}},
                    {"B.MAK"}},
        FailureCase{"ModsetReadOnlyStatusFileWithASearchLine",
                    {modset.name,
                     modset.program,
                     {"/0"},
                     modset.module,
                     "",
                     modset.line},
                    none(),
                    {{"A.MAK", mak1}, {"A.STS", sts1}},
                    modsetHeader("./", 1, 1, "RELEASE") +
                        "A.MAK         UPDATED       A.STS         ",
                    75,
                    {{"A.MAK", mak0}},
                    {"A.STS"}},
        // The limit holds to the last character: the longest line is read,
        // one more ends the run, and what follows is never read.
        FailureCase{
            "ObjrubLineOver32766Characters",
            objrub,
            none(),
            {{"A.MAK", marker + std::string(32766, 'y') + "\r\n" + marker},
             {"B.MAK", marker + tooLong + marker},
             {"C.MAK", marker}},
            objrubHeader("./*.MAK", 3) + zone("A.MAK") + positionField(1) +
                positionField(10 + 32768 + 1) + " - Updated\r\n" +
                zone("B.MAK") + positionField(1),
            5,
            {{"A.MAK", blank + std::string(32766, 'y') + "\r\n" + blank}}},
        // modset's scan stops at the first search line, so a long line
        // after it is never read; one before it ends the run.
        FailureCase{"ModsetLineOver32766Characters",
                    modset,
                    none(),
                    {{"A.MAK", debug0 + tooLong},
                     {"B.MAK", tooLong + debug0},
                     {"C.MAK", debug0}},
                    modsetHeader("./", 3, 0) + modsetRow("A.MAK", updated) +
                        zone("B.MAK"),
                    5,
                    {{"A.MAK", debug1 + tooLong}}},
        FailureCase{"ObjrubPermissionDeniedOnAMakefile",
                    objrub,
                    none(),
                    {{"A.MAK", marker}, {"B.MAK", marker}, {"C.MAK", marker}},
                    objrubHeader("./*.MAK", 3) + zone("A.MAK") +
                        positionField(1) + " - Updated\r\n" + zone("B.MAK"),
                    75,
                    {{"A.MAK", blank}},
                    {},
                    {"B.MAK"}},
        FailureCase{
            "ModsetPermissionDeniedOnAStatusFile",
            modset,
            none(),
            {{"A.MAK", debug0}, {"A.STS", "    build: macro DEBUG \"0\"\r\n"}},
            modsetHeader("./", 1, 1) + zone("A.MAK") + zone(updated) +
                zone("A.STS"),
            75,
            {{"A.MAK", debug1}},
            {},
            {"A.STS"}},
        // A link counts as the file it points to: a read-only one outside
        // the directory fails as one inside would.
        FailureCase{
            "ObjrubLinkToAReadOnlyFileOutside",
            objrub,
            {"proj"},
            {{"outside/RO.TXT", marker}},
            objrubHeader("proj/*.MAK", 1) + zone("RO.MAK") + positionField(1),
            75,
            {},
            {"outside/RO.TXT"},
            {},
            [](const ScratchDirectory& dir) {
              dir.makeDirectory("proj");
              ASSERT_EQ(::symlink("../outside/RO.TXT",
                                  dir.file("proj/RO.MAK").c_str()),
                        0);
            },
            true}),
    caseName);

}  // namespace
}  // namespace pwb
