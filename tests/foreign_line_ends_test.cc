// Project files whose lines end in LF or CR alone, as a checkout of a
// version control system may leave them: the report and the files are what
// the line rules make of them, and after the run a line on standard error
// names each such file and says how to convert it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::crlfLines;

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

struct ProjectFile {
  std::string name;
  std::string bytes;
  std::string after;  // the bytes the run leaves; empty: as they were
  bool readOnly = false;
};

struct ForeignCase {
  const char* name;
  friend void PrintTo(const ForeignCase& c, std::ostream* out) {
    *out << c.name;
  }
  std::string program;
  std::vector<std::string> arguments;
  std::vector<ProjectFile> files;
  std::string report;  // all of it, or what stands before the failure
  int failure = 0;     // the failure's number, or none
  std::string errors;
};

class ForeignLineEnds : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignLineEnds, AreNamedOnStandardErrorAfterTheReport) {
  const ForeignCase& c = GetParam();
  testing::ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.file("proj"));
  for (const ProjectFile& file : c.files) {
    scratch.write("proj/" + file.name, file.bytes);
    if (file.readOnly) {
      ASSERT_EQ(::chmod(scratch.file("proj/" + file.name).c_str(), 0444), 0);
    }
  }
  const testing::ProgramResult result =
      testing::runProgramIn(scratch.path(), c.program, c.arguments);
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
    EXPECT_EQ(scratch.read("proj/" + file.name),
              file.after.empty() ? file.bytes : file.after)
        << file.name;
}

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
    Projects, ForeignLineEnds,
    ::testing::Values(
        // A LF alone ends no line: the makefile is one line, and holds no
        // marker line.
        ForeignCase{"ObjrubLfAlone",
                    OBJRUB_PATH,
                    {"proj"},
                    {{"A.MAK", lf(makefile)}},
                    objrubReport(1, "A.MAK           none\r\n"),
                    0,
                    "objrub: proj/A.MAK" + lfNote},
        // A CR alone ends a line: the marker is found and blanked, its CR
        // kept.
        ForeignCase{"ObjrubCrAlone",
                    OBJRUB_PATH,
                    {"proj"},
                    {{"A.MAK", cr(makefile), crBlanked()}},
                    objrubReport(1,
                                 "A.MAK         "
                                 "    3C - Updated\r\n"),
                    0,
                    "objrub: proj/A.MAK" + crNote},
        // Only the files without any CR LF are named, in the order they
        // were read.
        ForeignCase{
            "ObjrubSomeFiles",
            OBJRUB_PATH,
            {"proj"},
            {{"A.MAK", crlfLines({"all: x"})},
             {"B.MAK", "all: x\nDEBUG = 0\rx"},
             {"C.MAK", "all: x\n\nx\r\n"},
             {"D.MAK", lf(makefile)}},
            objrubReport(4,
                         "A.MAK           none\r\n"
                         "B.MAK           none\r\n"
                         "C.MAK           none\r\n"
                         "D.MAK           none\r\n"),
            0,
            "objrub: proj/B.MAK" + bothNote + "objrub: proj/D.MAK" + lfNote},
        // LF alone makes a line too long: the run fails at it, its failure
        // says why, and the note how to convert the file.
        ForeignCase{"ObjrubLineTooLong",
                    OBJRUB_PATH,
                    {"proj"},
                    {{"A.MAK", longLfMakefile()}},
                    testing::objrubHeader("proj/*.MAK", 1) + "A.MAK         ",
                    5,
                    "objrub: proj/A.MAK: cannot read: a line is longer than "
                    "32,766 characters (its lines end in LF alone, not CR "
                    "LF) (error 05)\n"
                    "objrub: proj/A.MAK" +
                        lfNote},
        ForeignCase{
            "ModsetLineTooLong",
            MODSET_PATH,
            {"/1", "proj"},
            {{"A.MAK", longLfMakefile()}, {"A.STS", crlfLines(statusFile)}},
            testing::modsetHeader("proj/", 1, 1) + testing::zone("A.MAK"),
            5,
            "modset: proj/A.MAK: cannot read: a line is longer than 32,766 "
            "characters (its lines end in LF alone, not CR LF) (error 05)\n"
            "modset: proj/A.MAK" +
                lfNote},
        // A failure later in the run does not take back what was found.
        ForeignCase{
            "ObjrubFailureAfterwards",
            OBJRUB_PATH,
            {"proj"},
            {{"A.MAK", lf(makefile)}, {"B.MAK", crlfLines(makefile), "", true}},
            testing::objrubHeader("proj/*.MAK", 2) + "A.MAK           none\r\n"
                                                     "B.MAK         "
                                                     "    41",
            75,
            "objrub: proj/B.MAK: cannot open for writing: access denied "
            "(error 75)\n"
            "objrub: proj/A.MAK" +
                lfNote},
        // modset reads both kinds of file; neither setting line is one.
        ForeignCase{
            "ModsetLfAlone",
            MODSET_PATH,
            {"/1", "proj"},
            {{"A.MAK", lf(makefile)}, {"A.STS", lf(statusFile)}},
            modsetReport(1, 1,
                         testing::modsetRow("A.MAK", "  n/c  ", "A.STS",
                                            "  n/c  ")),
            0,
            "modset: proj/A.MAK" + lfNote + "modset: proj/A.STS" + lfNote},
        // modset reads a file only up to the line it changes, and says
        // nothing of the rest it did not read.
        ForeignCase{"ModsetCrAlone",
                    MODSET_PATH,
                    {"/1", "proj"},
                    {{"A.MAK", cr({"PROJ = A", "DEBUG = 1"})},
                     {"A.STS", cr(statusFile), crStatusSwitched()}},
                    modsetReport(1, 1,
                                 testing::modsetRow("A.MAK", "  n/c  ", "A.STS",
                                                    "UPDATED")),
                    0,
                    "modset: proj/A.MAK" + crNote},
        // Files with CR LF line ends are not named.
        ForeignCase{
            "ModsetCrLf",
            MODSET_PATH,
            {"/0", "proj"},
            {{"A.MAK", crlfLines(makefile)}, {"A.STS", crlfLines(statusFile)}},
            testing::modsetHeader("proj/", 1, 1, "RELEASE") +
                testing::modsetRow("A.MAK", "  n/c  ", "A.STS", "  n/c  ") +
                "ok\r\n",
            0,
            ""}),
    [](const ::testing::TestParamInfo<ForeignCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
