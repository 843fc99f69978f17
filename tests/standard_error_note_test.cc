// What a run says on standard error, after its report: the failure in
// words (the file or directory, what was being done, why, and the number
// the report gave), a directory that is not there (reported as an empty
// one, exit code 0, as the tools always have, so that a typo does not pass
// unseen), and each file whose lines end in LF or CR alone, with how to
// convert it. The report and the files stay exactly what they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/objrub_files.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::crlfLines;
using testing::ScratchDirectory;

const std::string& marker = testing::markerLine;

struct ProjectFile {
  std::string path;  // under the scratch directory the run starts in
  std::string bytes;
  std::string after;  // the bytes the run leaves; empty: as they were
  bool readOnly = false;
};

struct NoteCase {
  const char* name;
  friend void PrintTo(const NoteCase& c, std::ostream* out) { *out << c.name; }
  std::string program;
  std::vector<std::string> arguments;
  std::vector<ProjectFile> files;
  std::string report;  // all of it, or what stands before the failure report
  int failure = 0;     // the failure's number, or none
  std::string errors;  // all of standard error
  // What the files alone do not make: a closed or an empty directory.
  std::function<void(const ScratchDirectory&)> setUp = nullptr;
  testing::Surroundings surroundings = {};
};

class StandardErrorNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(StandardErrorNote, FollowsTheReport) {
  const NoteCase& c = GetParam();
  if (c.surroundings.boundByPermissionBits)
    if (const auto why = testing::whyPermissionBitsCannotBind(c.program))
      GTEST_SKIP() << *why;
  ScratchDirectory scratch;
  for (const ProjectFile& file : c.files) {
    std::filesystem::create_directories(
        std::filesystem::path(scratch.file(file.path)).parent_path());
    scratch.write(file.path, file.bytes);
    if (file.readOnly) {
      ASSERT_EQ(::chmod(scratch.file(file.path).c_str(), 0444), 0);
    }
  }
  if (c.setUp) c.setUp(scratch);
  const testing::ProgramResult result = testing::runProgramIn(
      scratch.path(), c.program, c.arguments, c.surroundings);
  if (c.failure == 0) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, c.report);
  } else {
    EXPECT_EQ(result.exitCode, 255);
    testing::expectFailureReport(
        result.output, c.report, c.failure,
        c.program == OBJRUB_PATH ? "OBJRUB" : "MODSET");
  }
  EXPECT_EQ(result.errors, c.errors);
  for (const ProjectFile& file : c.files)
    EXPECT_EQ(scratch.read(file.path),
              file.after.empty() ? file.bytes : file.after)
        << file.path;
}

std::string caseName(const ::testing::TestParamInfo<NoteCase>& param) {
  return param.param.name;
}

std::string modsetMakefile(char value) {
  return std::string("ORIGIN = PWB\r\nDEBUG = ") + value + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StandardErrorNote,
    ::testing::Values(
        NoteCase{"ReadOnlyMakefile",
                 OBJRUB_PATH,
                 {"p"},
                 {{"p/A.MAK", marker, "", true}},
                 testing::objrubHeader("p/*.MAK", 1) + testing::zone("A.MAK") +
                     testing::positionField(1),
                 75,
                 "objrub: p/A.MAK: cannot open for writing: access denied "
                 "(error 75)\n"},
        NoteCase{"ReadOnlyStatusFile",
                 MODSET_PATH,
                 {"/1", "p"},
                 {{"p/A.MAK", modsetMakefile('1')},
                  {"p/A.STS", "    build: macro DEBUG \"0\"\r\n", "", true}},
                 testing::modsetHeader("p/", 1, 1) + testing::zone("A.MAK") +
                     testing::zone("  n/c  ") + testing::zone("A.STS"),
                 75,
                 "modset: p/A.STS: cannot open for writing: access denied "
                 "(error 75)\n"},
        NoteCase{"LineTooLong",
                 OBJRUB_PATH,
                 {"p"},
                 {{"p/A.MAK", marker + std::string(40000, 'x') + "\r\n"}},
                 testing::objrubHeader("p/*.MAK", 1) + testing::zone("A.MAK") +
                     testing::positionField(1),
                 5,
                 "objrub: p/A.MAK: cannot read: a line is longer than 32,766 "
                 "characters (error 05)\n"},
        NoteCase{"DriveLetter",
                 OBJRUB_PATH,
                 {"C:\\PROJ"},
                 {},
                 "\r\n",
                 68,
                 "objrub: C:\\PROJ/: cannot reach: this system has no drives "
                 "(error 68)\n"},
        // The path is not shown: its control byte could speak to a
        // terminal.
        NoteCase{"ControlByteInThePath",
                 MODSET_PATH,
                 {"/1", "a\tb"},
                 {},
                 "",
                 64,
                 "modset: cannot reach the path given: it holds a control "
                 "character (error 64)\n"},
        // What the limit leaves of the file is the file size limit's
        // own tests' to say.
        NoteCase{"FileSizeLimit",
                 OBJRUB_PATH,
                 {"p"},
                 {},
                 testing::objrubHeader("p/*.MAK", 1) + testing::zone("A.MAK") +
                     testing::positionField(2003) + " - Updated\r\n",
                 61,
                 "objrub: p/A.MAK: cannot write: the file size limit was "
                 "reached (error 61)\n",
                 [](const ScratchDirectory& dir) {
                   dir.makeDirectory("p");
                   dir.write("p/A.MAK",
                             std::string(2000, 'x') + "\r\n#$(OBJS)");
                 },
                 {.fileSizeLimit = 2010}},
        NoteCase{"UnreadableDirectory",
                 OBJRUB_PATH,
                 {"p"},
                 {},
                 "\r\n",
                 70,
                 "objrub: p/: cannot list: access denied (error 70)\n",
                 [](const ScratchDirectory& dir) {
                   dir.makeDirectory("p");
                   dir.write("p/A.MAK", marker);
                   ::chmod(dir.file("p").c_str(), 0);
                 },
                 {.boundByPermissionBits = true}},
        // The directory given is fine: the failing open is that of the
        // listed file whose name holds the control byte.
        NoteCase{
            "ControlByteInAListedName",
            OBJRUB_PATH,
            {"p"},
            {{"p/A\x01.MAK", marker}},
            testing::objrubHeader("p/*.MAK", 1) + testing::zone("A\x01.MAK"),
            64,
            "objrub: p/A?.MAK: cannot open: its name holds a control "
            "character (error 64)\n"},
        // A name's control byte shows as "?", as on the screen.
        NoteCase{"NameWithAControlByte",
                 OBJRUB_PATH,
                 {"p"},
                 {{"p/A\x7f.MAK", marker, "", true}},
                 testing::objrubHeader("p/*.MAK", 1) +
                     testing::zone("A\x7f.MAK") + testing::positionField(1),
                 75,
                 "objrub: p/A?.MAK: cannot open for writing: access denied "
                 "(error 75)\n"}),
    caseName);

// Beside the directory the run is given: a makefile it must never take for
// one of the project's, and an empty directory.
const std::vector<ProjectFile> besideTheProject = {{"A.MAK", marker}};
void emptyDirectory(const ScratchDirectory& scratch) {
  scratch.makeDirectory("empty");
}

const std::string ok = "ok\r\n";

INSTANTIATE_TEST_SUITE_P(
    MissingDirectories, StandardErrorNote,
    ::testing::Values(
        NoteCase{"ObjrubMistypedOption",
                 OBJRUB_PATH,
                 {"--halp"},
                 besideTheProject,
                 testing::objrubHeader("--halp/*.MAK", 0) + ok,
                 0,
                 "objrub: directory '--halp/' not found\n",
                 emptyDirectory},
        NoteCase{"ObjrubTwoDirectories",
                 OBJRUB_PATH,
                 {"proj1", "proj2"},
                 besideTheProject,
                 testing::objrubHeader("proj1 proj2/*.MAK", 0) + ok,
                 0,
                 "objrub: directory 'proj1 proj2/' not found\n",
                 emptyDirectory},
        NoteCase{"ObjrubFileForADirectory",
                 OBJRUB_PATH,
                 {"A.MAK"},
                 besideTheProject,
                 testing::objrubHeader("A.MAK/*.MAK", 0) + ok,
                 0,
                 "objrub: directory 'A.MAK/' not found\n",
                 emptyDirectory},
        NoteCase{"ObjrubEmptyDirectory",
                 OBJRUB_PATH,
                 {"empty"},
                 besideTheProject,
                 testing::objrubHeader("empty/*.MAK", 0) + ok,
                 0,
                 "",
                 emptyDirectory},
        NoteCase{"ModsetMissingDirectory",
                 MODSET_PATH,
                 {"/1", "nowhere"},
                 besideTheProject,
                 testing::modsetHeader("nowhere/", 0, 0) + ok,
                 0,
                 "modset: directory 'nowhere/' not found\n",
                 emptyDirectory},
        NoteCase{"ModsetEmptyDirectory",
                 MODSET_PATH,
                 {"/0", "empty"},
                 besideTheProject,
                 testing::modsetHeader("empty/", 0, 0, "RELEASE") + ok,
                 0,
                 "",
                 emptyDirectory},
        NoteCase{"ModsetUsageListsNothing",
                 MODSET_PATH,
                 {"/2", "nowhere"},
                 besideTheProject,
                 "MODSET requires /1 or /0 switch  (C>modset /1 [path])\r\n",
                 0,
                 "",
                 emptyDirectory}),
    caseName);

// Project files whose lines end in LF or CR alone, as a checkout of a
// version control system may leave them: the report and the files are what
// the line rules make of them.

// Lines, each ended by `end`.
std::string linesEndedBy(const std::vector<std::string>& lines,
                         const std::string& end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

const std::vector<std::string> makefile = {
    "PROJ = HELLO", "DEBUG = 0", "",      "$(PROJ).exe : $(OBJS)",
    "!IF $(DEBUG)", "#$(OBJS)",  "!ENDIF"};
const std::vector<std::string> statusFile = {
    "[shared-]", "\tversion=3", "[build]", "    build: macro DEBUG \"0\"",
    "    build: macro CC \"cl\""};

std::string lf(const std::vector<std::string>& lines) {
  return linesEndedBy(lines, "\n");
}
std::string cr(const std::vector<std::string>& lines) {
  return linesEndedBy(lines, "\r");
}

const std::string lfNote =
    ": lines end in LF alone, not CR LF; LF alone ends no line (convert "
    "with unix2dos)\n";
const std::string crNote =
    ": lines end in CR alone, not CR LF (convert with mac2unix, then "
    "unix2dos)\n";
const std::string bothNote =
    ": lines end in LF alone and in CR alone, not CR LF; LF alone ends no "
    "line (convert with mac2unix, then unix2dos)\n";

// A makefile of LF lines longer than the longest line the tools read.
std::string longLfMakefile() {
  std::string bytes;
  while (bytes.size() < 40000) bytes += lf(makefile);
  return bytes;
}

std::string objrubReport(int makefiles, const std::string& rows) {
  return testing::objrubHeader("proj/*.MAK", makefiles) + rows + "ok\r\n";
}

std::string modsetReport(int makefiles, int statusFiles,
                         const std::string& rows) {
  return testing::modsetHeader("proj/", makefiles, statusFiles) + rows +
         "ok\r\n";
}

// The makefile with CR alone and its marker blanked.
std::string crBlanked() {
  std::vector<std::string> lines = makefile;
  lines[5] = "        ";
  return cr(lines);
}

// The status file with CR alone, switched to debug.
std::string crStatusSwitched() {
  std::vector<std::string> lines = statusFile;
  lines[3] = "    build: macro DEBUG \"1\"";
  return cr(lines);
}

INSTANTIATE_TEST_SUITE_P(
    ForeignLineEnds, StandardErrorNote,
    ::testing::Values(
        // A LF alone ends no line: the makefile is one line, and holds no
        // marker line.
        NoteCase{"ObjrubLfAlone",
                 OBJRUB_PATH,
                 {"proj"},
                 {{"proj/A.MAK", lf(makefile)}},
                 objrubReport(1, "A.MAK           none\r\n"),
                 0,
                 "objrub: proj/A.MAK" + lfNote},
        // A CR alone ends a line: the marker is found and blanked, its CR
        // kept.
        NoteCase{"ObjrubCrAlone",
                 OBJRUB_PATH,
                 {"proj"},
                 {{"proj/A.MAK", cr(makefile), crBlanked()}},
                 objrubReport(1,
                              "A.MAK         "
                              "    3C - Updated\r\n"),
                 0,
                 "objrub: proj/A.MAK" + crNote},
        // Only the files without any CR LF are named, in the order they
        // were read.
        NoteCase{
            "ObjrubSomeFiles",
            OBJRUB_PATH,
            {"proj"},
            {{"proj/A.MAK", crlfLines({"all: x"})},
             {"proj/B.MAK", "all: x\nDEBUG = 0\rx"},
             {"proj/C.MAK", "all: x\n\nx\r\n"},
             {"proj/D.MAK", lf(makefile)}},
            objrubReport(4,
                         "A.MAK           none\r\n"
                         "B.MAK           none\r\n"
                         "C.MAK           none\r\n"
                         "D.MAK           none\r\n"),
            0,
            "objrub: proj/B.MAK" + bothNote + "objrub: proj/D.MAK" + lfNote},
        // LF alone makes a line too long: the run fails at it, its failure
        // says why, and the note how to convert the file.
        NoteCase{"ObjrubLineTooLong",
                 OBJRUB_PATH,
                 {"proj"},
                 {{"proj/A.MAK", longLfMakefile()}},
                 testing::objrubHeader("proj/*.MAK", 1) + "A.MAK         ",
                 5,
                 "objrub: proj/A.MAK: cannot read: a line is longer than "
                 "32,766 characters (its lines end in LF alone, not CR "
                 "LF) (error 05)\n"
                 "objrub: proj/A.MAK" +
                     lfNote},
        NoteCase{"ModsetLineTooLong",
                 MODSET_PATH,
                 {"/1", "proj"},
                 {{"proj/A.MAK", longLfMakefile()},
                  {"proj/A.STS", crlfLines(statusFile)}},
                 testing::modsetHeader("proj/", 1, 1) + testing::zone("A.MAK"),
                 5,
                 "modset: proj/A.MAK: cannot read: a line is longer than "
                 "32,766 characters (its lines end in LF alone, not CR LF) "
                 "(error 05)\n"
                 "modset: proj/A.MAK" +
                     lfNote},
        // A failure later in the run does not take back what was found.
        NoteCase{"ObjrubFailureAfterwards",
                 OBJRUB_PATH,
                 {"proj"},
                 {{"proj/A.MAK", lf(makefile)},
                  {"proj/B.MAK", crlfLines(makefile), "", true}},
                 testing::objrubHeader("proj/*.MAK", 2) +
                     "A.MAK           none\r\n"
                     "B.MAK         "
                     "    41",
                 75,
                 "objrub: proj/B.MAK: cannot open for writing: access denied "
                 "(error 75)\n"
                 "objrub: proj/A.MAK" +
                     lfNote},
        // modset reads both kinds of file; neither setting line is one.
        NoteCase{"ModsetLfAlone",
                 MODSET_PATH,
                 {"/1", "proj"},
                 {{"proj/A.MAK", lf(makefile)}, {"proj/A.STS", lf(statusFile)}},
                 modsetReport(1, 1,
                              testing::modsetRow("A.MAK", "  n/c  ", "A.STS",
                                                 "  n/c  ")),
                 0,
                 "modset: proj/A.MAK" + lfNote + "modset: proj/A.STS" + lfNote},
        // modset reads a file only up to the line it changes, and says
        // nothing of the rest it did not read.
        NoteCase{"ModsetCrAlone",
                 MODSET_PATH,
                 {"/1", "proj"},
                 {{"proj/A.MAK", cr({"PROJ = A", "DEBUG = 1"})},
                  {"proj/A.STS", cr(statusFile), crStatusSwitched()}},
                 modsetReport(1, 1,
                              testing::modsetRow("A.MAK", "  n/c  ", "A.STS",
                                                 "UPDATED")),
                 0,
                 "modset: proj/A.MAK" + crNote},
        // Files with CR LF line ends are not named.
        NoteCase{
            "ModsetCrLf",
            MODSET_PATH,
            {"/0", "proj"},
            {{"proj/A.MAK", crlfLines(makefile)},
             {"proj/A.STS", crlfLines(statusFile)}},
            testing::modsetHeader("proj/", 1, 1, "RELEASE") +
                testing::modsetRow("A.MAK", "  n/c  ", "A.STS", "  n/c  ") +
                "ok\r\n",
            0,
            ""}),
    caseName);

}  // namespace
}  // namespace pwb
