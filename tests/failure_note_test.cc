// After a failure report, one line on standard error says the failure in
// words: the file or directory, what was being done, why, and the number
// the report gave. The report itself stays exactly what it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

// The line the OBJRUB cases plant for the tool to act on. The size limit case spells it out
// instead, because there it must stand without its line end.
const std::string marker = "#$(OBJS)\r\n";

// One failing run and what it must print. Since `report` holds what comes before the failure
// report, it also pins how far the run got: empty or a bare line end when the path or the listing
// fails, the header and file names when a file fails.
struct NoteCase {
  const char* name;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name rather than a
  // dump of its bytes.
  friend void PrintTo(const NoteCase& c, std::ostream* out) { *out << c.name; }
  std::string program;
  std::vector<std::string> arguments;
  // Makes the project in the scratch directory.
  std::function<void(const ScratchDirectory&)> setUp;
  // The report up to the failure report, its number, and the line on
  // standard error.
  std::string report;
  // Checked in the report on standard output; the number inside `note` is written out separately,
  // so the two must be kept equal by hand.
  int failure;
  std::string note;
  // The default lets a case that needs no special limits leave this member out.
  testing::Surroundings surroundings = {};
};

class FailureNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(FailureNote, FollowsTheReportOnStandardError) {
  const NoteCase& c = GetParam();
  // A case that relies on permission bits proves nothing where they do not hold the program back.
  // The skip returns from the test body before a scratch directory is made.
  if (c.surroundings.boundByPermissionBits)
    if (const auto why = testing::whyPermissionBitsCannotBind(c.program))
      GTEST_SKIP() << *why;
  ScratchDirectory scratch;
  c.setUp(scratch);
  // The run starts inside the scratch directory, so the notes can be compared with relative paths
  // such as p/A.MAK.
  const testing::ProgramResult result = testing::runProgramIn(
      scratch.path(), c.program, c.arguments, c.surroundings);
  EXPECT_EQ(result.exitCode, 255);
  char line[64];
  // The number has at least two digits, so 5 prints as 05, and the module name is padded to eight
  // columns. With its leading line end the text takes 50 characters, which fits the buffer.
  std::snprintf(line, sizeof line,
                "\r\nError %02d occurred in module %-8s at address ", c.failure,
                c.program == OBJRUB_PATH ? "OBJRUB" : "MODSET");
  // The last eleven characters are the address, nine characters long as in 0001:0006, and two
  // more; they are not compared here. Without this check a shorter output would make the unsigned
  // subtraction below wrap around.
  ASSERT_GE(result.output.size(), 11u);
  EXPECT_EQ(result.output.substr(0, result.output.size() - 11),
            c.report + line);
  // Standard error is compared whole, so one extra line or character there fails the case.
  EXPECT_EQ(result.errors, c.note);
}

void readOnlyMakefile(const ScratchDirectory& dir) {
  dir.makeDirectory("p");
  // The file is written before its mode changes, because a read-only file could refuse the write.
  dir.write("p/A.MAK", marker);
  ::chmod(dir.file("p/A.MAK").c_str(), 0444);
}

std::string modsetMakefile(char value) {
  return std::string("ORIGIN = PWB\r\nDEBUG = ") + value + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureNote,
    ::testing::Values(
        NoteCase{"ReadOnlyMakefile",
                 OBJRUB_PATH,
                 {"p"},
                 readOnlyMakefile,
                 testing::objrubHeader("p/*.MAK", 1) + testing::zone("A.MAK") +
                     testing::positionField(1),
                 75,
                 "objrub: p/A.MAK: cannot open for writing: access denied "
                 "(error 75)\n"},
        NoteCase{"ReadOnlyStatusFile",
                 MODSET_PATH,
                 {"/1", "p"},
                 [](const ScratchDirectory& dir) {
                   dir.makeDirectory("p");
                   dir.write("p/A.MAK", modsetMakefile('1'));
                   // The makefile already has the value 1 that /1 asks for, so it is reported as
                   // n/c and the run goes on. This file still says 0, so it is the one that must
                   // be opened for writing.
                   dir.write("p/A.STS", "    build: macro DEBUG \"0\"\r\n");
                   ::chmod(dir.file("p/A.STS").c_str(), 0444);
                 },
                 testing::modsetHeader("p/", 1, 1) + testing::zone("A.MAK") +
                     testing::zone("  n/c  ") + testing::zone("A.STS"),
                 75,
                 "modset: p/A.STS: cannot open for writing: access denied "
                 "(error 75)\n"},
        NoteCase{"LineTooLong",
                 OBJRUB_PATH,
                 {"p"},
                 [](const ScratchDirectory& dir) {
                   dir.makeDirectory("p");
                   // The marker comes first, so its position 1 is already in the report when the
                   // 40,000 character line after it breaks the 32,766 limit.
                   dir.write("p/A.MAK",
                             marker + std::string(40000, 'x') + "\r\n");
                 },
                 testing::objrubHeader("p/*.MAK", 1) + testing::zone("A.MAK") +
                     testing::positionField(1),
                 5,
                 "objrub: p/A.MAK: cannot read: a line is longer than 32,766 "
                 "characters (error 05)\n"},
        NoteCase{"DriveLetter",
                 OBJRUB_PATH,
                 {"C:\\PROJ"},
                 [](const ScratchDirectory&) {},
                 "\r\n",
                 68,
                 "objrub: C:\\PROJ/: cannot reach: this system has no drives "
                 "(error 68)\n"},
        // The path is not shown: its control byte could speak to a
        // terminal.
        NoteCase{"ControlByteInThePath",
                 MODSET_PATH,
                 {"/1", "a\tb"},
                 [](const ScratchDirectory&) {},
                 "",
                 64,
                 "modset: cannot reach the path given: it holds a control "
                 "character (error 64)\n"},
        NoteCase{"FileSizeLimit",
                 OBJRUB_PATH,
                 {"p"},
                 [](const ScratchDirectory& dir) {
                   dir.makeDirectory("p");
                   // The first line takes 2,002 bytes, so the marker starts at position 2003 and
                   // its eight characters end the file at byte 2010. That is exactly the limit:
                   // bytes up to the old end can be rewritten, while one past it cannot be
                   // written.
                   dir.write("p/A.MAK",
                             std::string(2000, 'x') + "\r\n#$(OBJS)");
                 },
                 testing::objrubHeader("p/*.MAK", 1) + testing::zone("A.MAK") +
                     testing::positionField(2003) + " - Updated\r\n",
                 61,
                 "objrub: p/A.MAK: cannot write: the file size limit was "
                 "reached (error 61)\n",
                 {.fileSizeLimit = 2010}},
        NoteCase{"UnreadableDirectory",
                 OBJRUB_PATH,
                 {"p"},
                 [](const ScratchDirectory& dir) {
                   dir.makeDirectory("p");
                   // The directory must be filled before mode 0 closes it to an ordinary user.
                   dir.write("p/A.MAK", marker);
                   ::chmod(dir.file("p").c_str(), 0);
                 },
                 "\r\n",
                 70,
                 "objrub: p/: cannot list: access denied (error 70)\n",
                 {.boundByPermissionBits = true}},
        // The directory given is fine: the failing open is that of the
        // listed file whose name holds the control byte.
        NoteCase{
            "ControlByteInAListedName",
            OBJRUB_PATH,
            {"p"},
            [](const ScratchDirectory& dir) {
              dir.makeDirectory("p");
              dir.write("p/A\x01.MAK", marker);
            },
            testing::objrubHeader("p/*.MAK", 1) + testing::zone("A\x01.MAK"),
            64,
            "objrub: p/A?.MAK: cannot open: its name holds a control "
            "character (error 64)\n"},
        // A name's control byte shows as "?", as on the screen.
        NoteCase{"NameWithAControlByte",
                 OBJRUB_PATH,
                 {"p"},
                 [](const ScratchDirectory& dir) {
                   dir.makeDirectory("p");
                   // Unlike the byte 01 above, 7F does not stop the file from being opened for
                   // reading: the report reaches position 1, and the read-only mode then fails the
                   // open for writing with 75 instead of 64.
                   dir.write("p/A\x7f.MAK", marker);
                   ::chmod(dir.file("p/A\x7f.MAK").c_str(), 0444);
                 },
                 testing::objrubHeader("p/*.MAK", 1) +
                     testing::zone("A\x7f.MAK") + testing::positionField(1),
                 75,
                 "objrub: p/A?.MAK: cannot open for writing: access denied "
                 "(error 75)\n"}),
    [](const ::testing::TestParamInfo<NoteCase>& param) {
      // The name becomes part of the test's name, so each must be unique and made of letters and
      // digits.
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
