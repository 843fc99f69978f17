// Hostile and odd input that the tools take, end to end through the built
// program: each run gets its whole report and loses nothing. The input a
// run fails at is in the table of both tools' failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/objrub_files.h"
#include "tests/program_runner.h"
#include "tests/reference_model.h"
#include "tests/sparse_file.h"

namespace pwb {
namespace {

using testing::modsetHeader;
using testing::modsetRow;
using testing::ScratchDirectory;
using testing::zone;

const std::string objrub = OBJRUB_PATH;
const std::string modset = MODSET_PATH;
// The sparse cases count on this line being ten bytes with its CR LF: in hugeSparseMakefile,
// "\r\n" and one marker make the 12 bytes after the hole.
const std::string& marker = testing::markerLine;
// As long as the marker line, so a rewrite in place moves no later byte and leaves the file size
// as it was.
const std::string& blank = testing::blankLine;

// What a setup function promises about the run it prepared. The test reads it only after the
// program has ended, so anything the checks need from before the run must be captured by value in
// `check`.
struct Expected {
  std::vector<std::string> arguments;
  // Compared byte for byte with the program's whole output, so CR LF line ends and the padding of
  // zones count.
  std::string report;
  // Files (under the scratch directory) and what they must hold after.
  std::vector<std::pair<std::string, std::string>> files;
  // For what a comparison of whole files cannot show, such as sizes, holes and links. It may be
  // empty, and the test then skips it.
  std::function<void(const ScratchDirectory&)> check;
};

// One row of the table at the end of the file. Rows are written as plain aggregates, so the order
// of the fields matters, and `modset` comes last so that the rows for objrub can leave it out.
struct BadInput {
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  // GoogleTest finds this by argument lookup and prints the name in place of the object's raw
  // bytes.
  friend void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }
  bool needsRealDenial;  // run bound by permission bits, even by root
  // Fills the scratch directory and returns what must hold after the run. It is called before the
  // program starts, inside the test body.
  std::function<Expected(const ScratchDirectory&)> setUp;
  bool modset = false;  // the debug mode switch, not the marker cleaner
};

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

// The order is fixed: setup builds the files, the program runs with the scratch directory as its
// current one, then the exit code, report, listed files and extra check are compared. The EXPECT
// macros let later comparisons go on after one fails, so a wrong report still shows what became of
// the files.
TEST_P(BadInputTest, GetsAClearResultAndLosesNothing) {
  const BadInput& c = GetParam();
  const std::string& program = c.modset ? modset : objrub;
  // A case that rests on a permission being refused proves nothing where the bits do not bind the
  // run, so it is skipped there with the reason.
  if (c.needsRealDenial) {
    if (const auto why = testing::whyPermissionBitsCannotBind(program))
      GTEST_SKIP() << *why;
  }
  ScratchDirectory dir;
  const Expected want = c.setUp(dir);
  const testing::ProgramResult result =
      testing::runProgramIn(dir.path(), program, want.arguments,
                            {.boundByPermissionBits = c.needsRealDenial});
  // Every row here expects success, odd input or not; a case meant to fail does not fit this test.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, want.report);
  for (const auto& [name, bytes] : want.files)
    EXPECT_EQ(dir.read(name), bytes) << name;
  if (want.check) want.check(dir);
}

Expected binaryMakefile(const ScratchDirectory& dir) {
  // Every byte value but Ctrl-Z, with a few marker lines among them, one
  // of them holding a NUL; then a Ctrl-Z and a marker that is no data.
  std::mt19937 random(3);
  // The seed above is fixed and the generator's sequence is set by the C++ standard, so every run
  // and platform gets the same bytes.
  std::string bytes;
  // The pieces differ in their line ends: the third stops at a CR and runs into random bytes, the
  // fourth begins with a bare LF. The second needs its length, 13, because a string built from the
  // pointer alone would stop at the NUL.
  std::vector<std::string> pieces = {"\r\n#$(OBJS)\r\n",
                                     std::string("\r\n#$(O\0BJS)\r\n", 13),
                                     "\r\n#$(OBJS)\r", "\n#$(OBJS)\r\n"};
  for (int i = 0; i < 200000; ++i) {
    char c = static_cast<char>(random() % 256);
    // A Ctrl-Z among the random bytes would end the text there and hide the markers after it.
    if (c == '\x1a') c = 'z';
    bytes += c;
    // True at i = 39999, 79999, 119999, 159999 and 199999, where i / 40000 is 0 to 4, so the
    // pieces go in as 0, 1, 2, 3 and 0 again.
    if (i % 40000 == 39999)
      bytes += pieces[static_cast<std::size_t>(i / 40000) % pieces.size()];
  }
  bytes += "\x1a" + marker;
  dir.write("BIN.MAK", bytes);

  // With random bytes around the pieces, which of them count as marker lines is left to the
  // reference model, which gives both the positions and the cleaned bytes.
  const testing::ReferenceScan scan = testing::referenceLines(bytes);
  std::string line = zone("BIN.MAK");
  int found = 0;
  for (const auto& l : scan.lines)
    if (l.text == testing::referenceMarker) {
      line += testing::positionField(l.position);
      ++found;
    }
  // The lower bound keeps the case from passing with hardly a marker in it. The upper one holds
  // because the expected report is built with no line break between positions.
  EXPECT_GE(found, 3);
  EXPECT_LE(found, 9);  // one report line
  return {{},
          testing::objrubHeader("./*.MAK", 1) + line + " - Updated\r\nok\r\n",
          {{"BIN.MAK", testing::referenceCleaned(bytes)}},
          {}};
}

constexpr std::int64_t gibibyte = std::int64_t(1) << 30;

Expected hugeSparseMakefile(const ScratchDirectory& dir) {
  // A marker, a hole of a gibibyte, a marker: read in full, in blocks,
  // with no memory to speak of; only the two lines are written.
  const std::string path = dir.file("HUGE.MAK");
  // The tail begins at offset gibibyte, straight after the hole. Its CR LF ends the line of NULs,
  // so that the second marker begins a line of its own.
  testing::writeWithHole(path, marker, gibibyte, "\r\n" + marker);
  struct stat before;
  ::stat(path.c_str(), &before);
  // Two bytes for the CR LF before the marker, and one because positions count from 1.
  const std::int64_t last = gibibyte + 2 + 1;  // seven hex digits: 40000003
  return {{},
          testing::objrubHeader("./*.MAK", 1) + zone("HUGE.MAK") +
              testing::positionField(1) + testing::positionField(last) +
              " - Updated\r\nok\r\n",
          {},
          [path, before](const ScratchDirectory&) {
            struct stat after;
            // ASSERT leaves only this lambda, which must return void for it to compile.
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            // 12 is the CR LF and the ten-byte marker line: the rewrite neither grew nor cut the
            // file.
            EXPECT_EQ(after.st_size, gibibyte + 12);
            // The hole is still a hole: nothing but the lines was written.
            EXPECT_LE(after.st_blocks, before.st_blocks + 16);
            const int in = ::open(path.c_str(), O_RDONLY);
            char head[10];
            char middle[4096];
            char tail[12];
            EXPECT_EQ(::pread(in, head, 10, 0), 10);
            // A sample from the middle of the hole, which must still read as NULs.
            EXPECT_EQ(::pread(in, middle, sizeof middle, gibibyte / 2), 4096);
            EXPECT_EQ(::pread(in, tail, 12, gibibyte), 12);
            ::close(in);
            EXPECT_EQ(std::string(head, 10), blank);
            EXPECT_EQ(std::string(middle, sizeof middle),
                      std::string(sizeof middle, '\0'));
            EXPECT_EQ(std::string(tail, 12), "\r\n" + blank);
          }};
}

Expected markersPastFourGibibytes(const ScratchDirectory& dir) {
  // Positions are 64-bit: the field shows the last six digits of the
  // whole position, not of its low 32 bits.
  const std::int64_t first = std::int64_t{1} << 32;  // 1 0000 0000
  const std::string path = dir.file("FAR.MAK");
  // The CR LF takes offsets first - 3 and first - 2, so the first marker is at offset first - 1,
  // which is position 0x100000000 and shows as 000000. Its 10 bytes and the 6 of "XXXX\r\n" put
  // the second at position 0x100000010, shown as 000010.
  testing::writeWithHole(path, "", first - 3,
                         "\r\n" + marker + "XXXX\r\n" + marker);
  return {{},
          testing::objrubHeader("./*.MAK", 1) + zone("FAR.MAK") + "000000" +
              "000010" + " - Updated\r\nok\r\n",
          {},
          [path, first](const ScratchDirectory&) {
            const int in = ::open(path.c_str(), O_RDONLY);
            char tail[26];
            // Starts at the first marker, past the CR LF: 10 + 6 + 10 bytes make 26.
            EXPECT_EQ(::pread(in, tail, sizeof tail, first - 1), 26);
            ::close(in);
            EXPECT_EQ(std::string(tail, sizeof tail),
                      blank + "XXXX\r\n" + blank);
          }};
}

Expected veryLongName(const ScratchDirectory& dir) {
  // 251 letters and the four of ".MAK" make 255 bytes.
  const std::string name = std::string(251, 'n') + ".MAK";  // the longest name
  dir.write(name, marker);
  // The name fills more than the line: the positions start the next one.
  return {{},
          testing::objrubHeader("./*.MAK", 1) + name + "\r\n" +
              testing::positionField(1) + " - Updated\r\nok\r\n",
          {{name, blank}},
          {}};
}

Expected blanksAndNonAsciiBytes(const ScratchDirectory& dir) {
  ::mkdir(dir.file("my proj\xc3\xa9").c_str(), 0755);
  // The lone byte E9 is not valid UTF-8, so the name must pass through to the report as bytes,
  // without being decoded.
  const std::string name = "a b\xe9.MAK";
  dir.write("my proj\xc3\xa9/" + name, "x\r\n" + marker);
  // The directory comes as two arguments, as a shell splits an unquoted name, and the program is
  // to join them with one blank. The marker is at position 4, after the three bytes "x\r\n".
  return {{"my", "proj\xc3\xa9"},
          testing::objrubHeader("my proj\xc3\xa9/*.MAK", 1) + zone(name) +
              testing::positionField(4) + " - Updated\r\nok\r\n",
          {{"my proj\xc3\xa9/" + name, "x\r\n" + blank}},
          {}};
}

Expected linkLoops(const ScratchDirectory& dir) {
  (void)!::symlink("LOOP.MAK", dir.file("LOOP.MAK").c_str());
  (void)!::symlink("Y.MAK", dir.file("X.MAK").c_str());
  (void)!::symlink("X.MAK", dir.file("Y.MAK").c_str());
  (void)!::symlink("/dev/zero", dir.file("ZERO.MAK").c_str());
  (void)!::symlink("/dev/null", dir.file("NULL.MAK").c_str());
  // The only regular file among the names that end in .MAK, so the header counts 1: the loops lead
  // to no file, and the devices are not regular files.
  dir.write("REAL.MAK", marker);
  return {{},
          testing::objrubHeader("./*.MAK", 1) + zone("REAL.MAK") +
              testing::positionField(1) + " - Updated\r\nok\r\n",
          {{"REAL.MAK", blank}},
          {}};
}

Expected makefileLinkedOutside(const ScratchDirectory& dir) {
  ::mkdir(dir.file("proj").c_str(), 0755);
  ::mkdir(dir.file("outside").c_str(), 0755);
  // The target's own name does not end in .MAK; the link's name is what gets it listed, and the
  // report shows that name too.
  dir.write("outside/REAL.TXT", "x\r\n" + marker);
  (void)!::symlink("../outside/REAL.TXT", dir.file("proj/OUT.MAK").c_str());
  // A link counts as what it points to: the file it names is rewritten,
  // and the link stays a link.
  return {{"proj"},
          testing::objrubHeader("proj/*.MAK", 1) + zone("OUT.MAK") +
              testing::positionField(4) + " - Updated\r\nok\r\n",
          {{"outside/REAL.TXT", "x\r\n" + blank}},
          [](const ScratchDirectory& d) {
            struct stat st;
            // lstat looks at the link itself, where stat would follow it and could not tell
            // whether a plain file had taken its place.
            ASSERT_EQ(::lstat(d.file("proj/OUT.MAK").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
          }};
}

Expected directoryArgumentIsAFile(const ScratchDirectory& dir) {
  dir.write("A.MAK", marker);
  // As on DOS, a path through something that is no directory holds no
  // project.
  return {{"A.MAK"},
          testing::objrubHeader("A.MAK/*.MAK", 0) + "ok\r\n",
          {{"A.MAK", marker}},
          {}};
}

Expected tailEndsAtACarriageReturn(const ScratchDirectory& dir) {
  ::mkdir(dir.file("proj").c_str(), 0755);
  dir.write("proj/A.MAK", marker);
  // The argument is cut at the CR, so the control byte 01 after it is dropped with the rest and
  // only "proj" is used.
  return {{"proj\r\x01junk"},
          testing::objrubHeader("proj/*.MAK", 1) + zone("A.MAK") +
              testing::positionField(1) + " - Updated\r\nok\r\n",
          {{"proj/A.MAK", blank}},
          {}};
}

Expected deleteByteIsNoControlByte(const ScratchDirectory& dir) {
  ::mkdir(dir.file("pro\x7fj").c_str(), 0755);
  dir.write("pro\x7fj/A.MAK", marker);
  // Byte 7F is kept in the path and shown in the header as it is. In the literal, the hex escape
  // ends at "j" because that is no hex digit; a letter from a to f there would be taken into it.
  return {{"pro\x7fj"},
          testing::objrubHeader("pro\x7fj/*.MAK", 1) + zone("A.MAK") +
              testing::positionField(1) + " - Updated\r\nok\r\n",
          {{"pro\x7fj/A.MAK", blank}},
          {}};
}

// The debug mode switch, on the same kinds of input.
const std::string debug0 = "DEBUG = 0\r\n";
// Differs from its counterpart for 0 in one digit, so a switch keeps the length of the line and of
// the file.
const std::string debug1 = "DEBUG = 1\r\n";
const std::string status0 = "    build: macro DEBUG \"0\"\r\n";
const std::string status1 = "    build: macro DEBUG \"1\"\r\n";

Expected binaryProjectFiles(const ScratchDirectory& dir) {
  std::mt19937 random(9);
  std::string makefile;
  std::string statusFile;
  for (int i = 0; i < 100000; ++i) {
    char c = static_cast<char>(random() % 256);
    if (c == '\x1a') c = 'z';
    makefile += c;
    // Gives the status file other bytes from the same random draw. The XOR can itself yield a
    // Ctrl-Z, from the letter O (4F ^ 55 = 1A), so the result is tested again.
    const char d = static_cast<char>(c ^ 0x55);
    statusFile += d == '\x1a' ? 'y' : d;
    // Both files get their lines at one place only. The makefile has two in a row, so the second
    // begins right where the first one's line end stops.
    if (i == 60000) {
      makefile += "\r\n";
      makefile += debug0;
      makefile += debug0;
      // A NUL stands inside the quotes, and the row below still expects UPDATED for this file. The
      // literal is split because "\00" would read as a single octal escape, and the length of 29
      // carries the string past the NUL.
      statusFile += "\r\n" + std::string(
                                 "    build: macro DEBUG \"\0"
                                 "0\"\r\n",
                                 29);
    }
  }
  dir.write("BIN.MAK", makefile);
  dir.write("BIN.STS", statusFile);
  return {{"/1"},
          modsetHeader("./", 1, 1) +
              modsetRow("BIN.MAK", "UPDATED", "BIN.STS", "UPDATED") + "ok\r\n",
          {{"BIN.MAK",
            testing::referenceSwitched(makefile, "DEBUG = 0", "DEBUG = 1")},
           {"BIN.STS", testing::referenceSwitched(
                           statusFile, "    build: macro DEBUG \"0\"",
                           "    build: macro DEBUG \"1\"")}},
          {}};
}

Expected hugeSparseProjectFile(const ScratchDirectory& dir) {
  // The only search line stands after a gibibyte hole.
  const std::string path = dir.file("HUGE.MAK");
  // The first line already has the wanted setting and must stay as it is; only the line after the
  // hole changes.
  testing::writeWithHole(path, debug1, gibibyte, "\r\n" + debug0);
  return {
      {"/1"},
      modsetHeader("./", 1, 0) + modsetRow("HUGE.MAK", "UPDATED") + "ok\r\n",
      {},
      [path](const ScratchDirectory&) {
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // 13 is the CR LF and the 11 bytes of the DEBUG line, so the size is the same as before
        // the run.
        EXPECT_EQ(after.st_size, gibibyte + 13);
        const int in = ::open(path.c_str(), O_RDONLY);
        char head[11];
        char tail[13];
        EXPECT_EQ(::pread(in, head, 11, 0), 11);
        EXPECT_EQ(::pread(in, tail, 13, gibibyte), 13);
        ::close(in);
        EXPECT_EQ(std::string(head, 11), debug1);
        EXPECT_EQ(std::string(tail, 13), "\r\n" + debug1);
      }};
}

Expected modsetNamesWithBlanksAndLongNames(const ScratchDirectory& dir) {
  ::mkdir(dir.file("my proj\xc3\xa9").c_str(), 0755);
  const std::string longName = std::string(251, 'n') + ".MAK";
  dir.write("my proj\xc3\xa9/a b\xe9.MAK", debug0);
  dir.write("my proj\xc3\xa9/a b\xe9.STS", status0);
  // Has no status file beside it, so the header counts two makefiles and one status file, and the
  // status columns of its row are blank.
  dir.write("my proj\xc3\xa9/" + longName, debug0);
  // A name wider than the line pushes its result onto the next one.
  return {{"/1", "my", "proj\xc3\xa9"},
          modsetHeader("my proj\xc3\xa9/", 2, 1) +
              modsetRow("a b\xe9.MAK", "UPDATED", "a b\xe9.STS", "UPDATED") +
              longName + "\r\n" + zone("UPDATED") + zone("") + "\r\nok\r\n",
          {{"my proj\xc3\xa9/a b\xe9.MAK", debug1},
           {"my proj\xc3\xa9/a b\xe9.STS", status1},
           {"my proj\xc3\xa9/" + longName, debug1}},
          {}};
}

Expected modsetLinksAndLoops(const ScratchDirectory& dir) {
  ::mkdir(dir.file("proj").c_str(), 0755);
  ::mkdir(dir.file("outside").c_str(), 0755);
  dir.write("outside/REAL.TXT", debug0);
  (void)!::symlink("../outside/REAL.TXT", dir.file("proj/OUT.MAK").c_str());
  (void)!::symlink("LOOP.STS", dir.file("proj/LOOP.STS").c_str());
  (void)!::symlink("/dev/zero", dir.file("proj/ZERO.STS").c_str());
  // The switch and the directory come in one argument with a blank between them, and must be read
  // as if given apart. The two .STS links lead to no regular file, so the header counts no status
  // file.
  return {
      {"/1 proj"},
      modsetHeader("proj/", 1, 0) + modsetRow("OUT.MAK", "UPDATED") + "ok\r\n",
      {{"outside/REAL.TXT", debug1}},
      {}};
}

Expected linkIntoAClosedDirectory(const ScratchDirectory& dir) {
  // A link to a makefile in a directory the user may not enter is a link
  // that leads nowhere; the directory itself can be read, and its other
  // makefiles are cleaned.
  ::mkdir(dir.file("p").c_str(), 0755);
  ::mkdir(dir.file("secret").c_str(), 0755);
  // Must be written before the directory loses its permission bits, as afterwards a user bound by
  // them could not create it.
  dir.write("secret/T.MAK", marker);
  ::chmod(dir.file("secret").c_str(), 0);
  (void)!::symlink("../secret/T.MAK", dir.file("p/L.MAK").c_str());
  dir.write("p/M.MAK", marker);
  return {{"p"},
          testing::objrubHeader("p/*.MAK", 1) + zone("M.MAK") +
              testing::positionField(1) + " - Updated\r\nok\r\n",
          {{"p/M.MAK", blank}},
          [](const ScratchDirectory& d) {
            ::chmod(d.file("secret").c_str(), 0755);
            // Checked here and not in `files`, which the test reads first, while the directory is
            // still closed. The mode is put back just above so that this read can get in.
            EXPECT_EQ(d.read("secret/T.MAK"), marker);
          }};
}

Expected modsetDirectoryIsAFile(const ScratchDirectory& dir) {
  dir.write("A.MAK", debug0);
  // Both counts are 0 and no row follows, though the argument itself is named like a makefile; its
  // setting must stay 0.
  return {{"/1", "A.MAK"},
          modsetHeader("A.MAK/", 0, 0) + "ok\r\n",
          {{"A.MAK", debug0}},
          {}};
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    ::testing::Values(
        BadInput{"BinaryMakefile", false, binaryMakefile},
        BadInput{"GibibyteSparseMakefile", false, hugeSparseMakefile},
        BadInput{"MarkersPastFourGibibytes", false, markersPastFourGibibytes},
        BadInput{"LongestFileName", false, veryLongName},
        BadInput{"BlanksAndNonAsciiBytesInNames", false,
                 blanksAndNonAsciiBytes},
        BadInput{"LinkLoopsAndDevicesAreNoMakefiles", false, linkLoops},
        BadInput{"MakefileIsALinkOutsideTheDirectory", false,
                 makefileLinkedOutside},
        BadInput{"DirectoryArgumentIsAFile", false, directoryArgumentIsAFile},
        BadInput{"ArgumentCutAtACarriageReturn", false,
                 tailEndsAtACarriageReturn},
        BadInput{"DeleteByteIsAnOrdinaryByte", false,
                 deleteByteIsNoControlByte},
        BadInput{"LinkIntoADirectoryThatMayNotBeEntered", true,
                 linkIntoAClosedDirectory},
        BadInput{"ModsetBinaryProjectFiles", false, binaryProjectFiles, true},
        BadInput{"ModsetGibibyteSparseMakefile", false, hugeSparseProjectFile,
                 true},
        BadInput{"ModsetBlanksNonAsciiAndLongNames", false,
                 modsetNamesWithBlanksAndLongNames, true},
        BadInput{"ModsetLinksOutsideLoopsAndDevices", false,
                 modsetLinksAndLoops, true},
        BadInput{"ModsetDirectoryArgumentIsAFile", false,
                 modsetDirectoryIsAFile, true}),
    [](const ::testing::TestParamInfo<BadInput>& param) {
      // GoogleTest adds this to the suite's name, so one case can be picked by name with a filter.
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
