// The surroundings harness's own checks, on outcomes made by hand: each
// fault it exists to find is found, and what the rules allow holds. And the
// reduced end-to-end cases of what it found.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/expected_report.h"
#include "tests/program_runner.h"
#include "tests/surroundings/child_run.h"
#include "tests/surroundings/conditions.h"
#include "tests/surroundings/expected_run.h"
#include "tests/surroundings/memory_limits.h"
#include "tests/surroundings/outcome_check.h"
#include "tests/surroundings/terminal_output.h"

namespace pwb::testing::surroundings {
namespace {

const std::string markers = "#$(OBJS)\r\nX = 1\r\n#$(OBJS)\r\n";

class SurroundingsCheck : public ::testing::Test {
 protected:
  SurroundingsCheck() {
    call_.tool = Tool::objrub;
    call_.arguments = {"proj"};
    call_.directory = "proj";
    call_.shownDirectory = "proj/";
    project_.files = {
        {"A.MAK", markers}, {"B.MAK", "#$(OBJS)"}, {"C.STS", markers}};
    outcome_.directory.files = project_.files;
  }

  Verdict check() {
    traces_ = expectedTraces(call_, project_, s_.change, s_.limits());
    return checkOutcome({&call_, &project_, &s_, &traces_, &outcome_});
  }

  // The files and the report of a whole run.
  void wholeRun() {
    outcome_.waitStatus = W_EXITCODE(0, 0);
    outcome_.output.bytes = report();
    rewrite("A.MAK", 0, 8);
    rewrite("A.MAK", 17, 8);
    rewrite("B.MAK", 0, 10);
  }

  static std::string report() {
    return objrubHeader("proj/*.MAK", 2) + zone("A.MAK") + positionField(1) +
           positionField(18) + " - Updated\r\n" + zone("B.MAK") +
           positionField(1) + " - Updated\r\nok\r\n";
  }

  // Blanks `count` bytes of a marker line at `offset`; a last line without
  // a line end gets one.
  void rewrite(const std::string& name, std::size_t offset, std::size_t count) {
    std::string& bytes = outcome_.directory.files[name];
    const std::string blanked =
        std::string(std::min<std::size_t>(count, 8), ' ') +
        (count > 8 ? "\r\n" : "");
    if (bytes.size() < offset + blanked.size())
      bytes.resize(offset + blanked.size());
    bytes.replace(offset, blanked.size(), blanked);
  }

  ToolCall call_;
  Project project_;
  Surroundings s_ = plainSurroundings();
  RunOutcome outcome_;
  std::vector<Trace> traces_;
};

TEST_F(SurroundingsCheck, AWholeRunHolds) {
  wholeRun();
  const Verdict verdict = check();
  EXPECT_TRUE(verdict.held) << verdict.problem;
}

TEST_F(SurroundingsCheck, NotesOnLineEndsAreHeldToTheFiles) {
  // A makefile whose lines end in LF alone is named after the run, on
  // standard error or after the report where the two share a file; a note
  // missing, or one on a file with CR LF, is found.
  project_.files = {{"A.MAK", "x\ny\n"}, {"B.MAK", "x\r\n"}};
  outcome_.directory.files = project_.files;
  outcome_.waitStatus = W_EXITCODE(0, 0);
  const std::string report = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                             "  none\r\n" + zone("B.MAK") + "  none\r\nok\r\n";
  const std::string note =
      foreignLineEndsNote("objrub", "proj/A.MAK", true, false);
  outcome_.output.bytes = report;
  outcome_.errors.bytes = note;
  Verdict verdict = check();
  EXPECT_TRUE(verdict.held) << verdict.problem;
  outcome_.errors.bytes.clear();
  EXPECT_FALSE(check().held);
  outcome_.errors.bytes =
      note + foreignLineEndsNote("objrub", "proj/B.MAK", false, true);
  EXPECT_FALSE(check().held);
  s_.errorsWithOutput = true;
  outcome_.errors.bytes.clear();
  outcome_.output.bytes = report + note;
  verdict = check();
  EXPECT_TRUE(verdict.held) << verdict.problem;
}

TEST_F(SurroundingsCheck, NotesCutWithinTheirOpeningAreNotReportBytes) {
  // Seed 964341963: standard error shares the report's file, a rewrite past
  // the size limit failed, and the limit cut the stream three letters into
  // the failure's line in words after the failure report.
  std::string bytes;
  while (bytes.size() < 399) bytes += "X = 1\r\n";
  bytes.resize(399, 'X');
  bytes += "#$(OBJS)\r\n";
  project_.files = {{"A.MAK", bytes}};
  outcome_.directory.files = project_.files;
  outcome_.waitStatus = W_EXITCODE(255, 0);
  s_.errorsWithOutput = true;
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 1) + zone("A.MAK") +
                          positionField(400) + failureLineStart(61, "OBJRUB") +
                          "0001:003B\r\nobj";
  s_.fileSize = static_cast<std::int64_t>(outcome_.output.bytes.size());
  EXPECT_TRUE(check().held) << check().problem;
}

TEST_F(SurroundingsCheck, AReadRacingATruncationMaySeeItsPageTailCleared) {
  // Seed 964350946: the file was cut to 29841 bytes while the scan read
  // it, and the scan saw NULs from there to the page's end and the old
  // bytes after them; the writer then found the file changed.
  std::string bytes = "#$(OBJS)\r\n";
  while (bytes.size() < 4000) bytes += "X = 1\r\n";
  bytes += "#$(OBJS)\r\n";
  while (bytes.size() < 4200) bytes += "X = 1\r\n";
  const std::size_t kept = bytes.size();
  bytes += "#$(OBJS)\r\n";
  project_.files = {{"A.MAK", bytes}};
  s_.change = Change{ChangeKind::truncate, "A.MAK", "", 3000};
  outcome_.directory.files = {{"A.MAK", bytes.substr(0, 3000)}};
  outcome_.waitStatus = W_EXITCODE(255, 0);
  const std::string before =
      objrubHeader("proj/*.MAK", 1) + zone("A.MAK") + positionField(1);
  const std::string failing = failureLineStart(75, "OBJRUB") + "0001:003A\r\n";
  outcome_.output.bytes =
      before + positionField(static_cast<long>(kept) + 1) + failing;
  EXPECT_TRUE(check().held) << check().problem;
}

TEST_F(SurroundingsCheck, ReportBytesInAMakefileAreFound) {
  s_.descriptors[1] = Descriptor::closed;
  wholeRun();
  outcome_.directory.files["A.MAK"].replace(0, 40, report().substr(0, 40));
  const Verdict verdict = check();
  EXPECT_FALSE(verdict.held);
  EXPECT_NE(verdict.problem.find("A.MAK holds bytes of the report"),
            std::string::npos)
      << verdict.problem;
}

TEST_F(SurroundingsCheck, AReportLostAtATerminationSignalIsFound) {
  s_.signals = {{1000, SIGTERM, 0}};
  wholeRun();
  outcome_.waitStatus = SIGTERM;
  // Everything is written: the report must be whole or lack only what
  // follows the last rewrite.
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.output.bytes = report().substr(0, report().size() - 4);
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 2);
  EXPECT_FALSE(check().held);
  // A kill outright may lose what was held, but not what was printed
  // before B.MAK was opened for writing.
  s_.signals = {{1000, SIGKILL, 0}};
  outcome_.waitStatus = SIGKILL;
  EXPECT_FALSE(check().held);
  outcome_.output.bytes = report().substr(0, report().find("B.MAK") + 20);
  EXPECT_TRUE(check().held) << check().problem;
}

TEST_F(SurroundingsCheck, ALineIsTornOnlyWhereTheSizeLimitCutItsWrite) {
  // A pipe: a report file would be cut at the limit too.
  s_.descriptors[1] = Descriptor::pipe;
  outcome_.waitStatus = W_EXITCODE(255, 0);
  const std::string printed = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                              positionField(1) + positionField(18);
  outcome_.output.bytes =
      printed + failureLineStart(61, "OBJRUB") + "0001:0045\r\n";
  rewrite("A.MAK", 0, 8);
  rewrite("A.MAK", 17, 3);
  EXPECT_FALSE(check().held);
  s_.fileSize = 20;
  EXPECT_TRUE(check().held) << check().problem;
  s_.fileSize = 21;
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, AWriteAfterOneTheSizeLimitCutMayMeetAFailingCall) {
  // Seed 139635572: the size limit cut a write short, and the line then
  // written again alone met the failing file system's ESTALE: 75, the
  // line torn where the limit cut it.
  s_.descriptors[1] = Descriptor::pipe;
  s_.fileSize = 20;
  outcome_.waitStatus = W_EXITCODE(255, 0);
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                          positionField(1) + positionField(18) +
                          failureLineStart(75, "OBJRUB") + "0001:003B\r\n";
  rewrite("A.MAK", 0, 8);
  rewrite("A.MAK", 17, 3);
  EXPECT_FALSE(check().held);
  s_.failingCalls = FailingCalls{10, 1, {"ESTALE"}, -1};
  EXPECT_TRUE(check().held) << check().problem;
}

TEST_F(SurroundingsCheck, AFileCutShortAfterItsCheckTakesTheLaterRewrites) {
  s_.change = Change{ChangeKind::truncate, "A.MAK", "", 5};
  wholeRun();
  // Cut after the first rewrite: the second goes past the end, into a hole.
  const std::string hole(12, '\0');
  for (const char* lineEnd : {"\r\n", ""}) {
    outcome_.directory.files["A.MAK"] = "     " + hole + "        " + lineEnd;
    EXPECT_TRUE(check().held) << check().problem;
  }
  outcome_.directory.files["A.MAK"] = "     " + hole + "        \r\r";
  EXPECT_FALSE(check().held);
  // Or before either, or after both.
  outcome_.directory.files["A.MAK"] =
      std::string(5, '\0') + hole + "        \r\n";
  EXPECT_FALSE(check().held);
  outcome_.directory.files["A.MAK"] =
      std::string(8, ' ') + hole + "        \r\n";
  EXPECT_FALSE(check().held);
  outcome_.directory.files["A.MAK"] = "     ";
  EXPECT_TRUE(check().held) << check().problem;
}

TEST_F(SurroundingsCheck, AGatheredWriteMayUndoACutMadeJustBeforeIt) {
  // Seeds 1129931 and 1133665 on fe1073b: three markers of one block go
  // out in one write with the bytes between them, read back just before
  // it; a truncation in between comes back undone there.
  const std::string three = "#$(OBJS)\r\nX\r\n#$(OBJS)\r\nY\r\n#$(OBJS)\r\n";
  const std::string blanked = "        \r\nX\r\n        \r\nY\r\n        \r\n";
  project_.files["A.MAK"] = three;
  s_.change = Change{ChangeKind::truncate, "A.MAK", "", 5};
  outcome_.waitStatus = W_EXITCODE(0, 0);
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                          positionField(1) + positionField(14) +
                          positionField(27) + " - Updated\r\n" + zone("B.MAK") +
                          positionField(1) + " - Updated\r\nok\r\n";
  outcome_.directory.files = project_.files;
  outcome_.directory.files["A.MAK"] = blanked;
  outcome_.directory.files["B.MAK"] = "        \r\n";
  EXPECT_TRUE(check().held) << check().problem;
  // Only what the file held comes back.
  outcome_.directory.files["A.MAK"][11] = 'Z';
  EXPECT_FALSE(check().held);
  // Two markers of a block each get a write of their own.
  project_.files["A.MAK"] = markers;
  outcome_.output.bytes = report();
  outcome_.directory.files["A.MAK"] = "        \r\nX = 1\r\n        \r\n";
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, AFileCutShortAfterItsCheckMayFailALaterRewrite) {
  // The second marker holds a NUL: its rewrite reads the line first, and
  // finds it gone.
  const std::string withNul =
      std::string("#$(OBJS)\r\nX = 1\r\n#$(O\0BJS)\r\n", 27);
  project_.files["A.MAK"] = withNul;
  outcome_.waitStatus = W_EXITCODE(255, 0);
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                          positionField(1) + positionField(18) +
                          failureLineStart(75, "OBJRUB") + "0001:0047\r\n";
  outcome_.directory.files["A.MAK"] = "        \r\nX ";
  EXPECT_FALSE(check().held);  // no change: no reason to fail there
  s_.change = Change{ChangeKind::truncate, "A.MAK", "", 12};
  EXPECT_TRUE(check().held) << check().problem;
  s_.change = Change{ChangeKind::append, "A.MAK", "Y\r\n", 0};
  outcome_.directory.files["A.MAK"] =
      "        \r\n" + withNul.substr(10) + "Y\r\n";
  EXPECT_FALSE(check().held);  // an appended file reads whole
}

TEST_F(SurroundingsCheck, ATerminationSignalMayComeRightAfterAFailureReport) {
  s_.descriptors[0] = Descriptor::terminal;
  s_.descriptors[1] = Descriptor::terminal;
  s_.term = "dumb";
  s_.fileSize = 20;
  s_.signals = {{1000, SIGTERM, 0}};
  outcome_.waitStatus = SIGTERM;
  const std::string printed = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                              positionField(1) + positionField(18);
  const std::string failure = failureLineStart(61, "OBJRUB") + "0001:0047\r\n";
  rewrite("A.MAK", 0, 8);
  rewrite("A.MAK", 17, 3);
  for (const std::string& shown :
       {printed, printed + failure,
        printed + failure + "\r\nHit any key to return to system"}) {
    outcome_.terminal = withTerminalLineEnds(shown);
    EXPECT_TRUE(check().held) << check().problem;
  }
  outcome_.terminal = withTerminalLineEnds(printed.substr(0, 100));
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, AStalledReaderMayLoseOnlyWhatWasHeldAtTheEnd) {
  s_.descriptors[1] = Descriptor::pipe;
  s_.signals = {{1000, SIGTERM, 0}};
  wholeRun();
  outcome_.waitStatus = SIGTERM;
  outcome_.microseconds = 1100000;
  // Cut inside a piece, after what was out before B.MAK was opened for
  // writing: the signal's end gave up the rest.
  const std::size_t openedB =
      report().find("B.MAK") + zone("B.MAK").size() + positionField(1).size();
  outcome_.output.bytes = report().substr(0, openedB + 4);
  EXPECT_FALSE(check().held);
  // A reader that reads again within the signal's second gets it all.
  s_.stallAtMicroseconds = 500;
  s_.stallMicroseconds = 300000;
  EXPECT_FALSE(check().held);
  s_.stallMicroseconds = 4000500;
  EXPECT_TRUE(check().held) << check().problem;
  // Not what had waited for the reader before B.MAK was opened.
  outcome_.output.bytes = report().substr(0, openedB - 1);
  EXPECT_FALSE(check().held);
  // Nor by waiting for the reader to read again.
  outcome_.output.bytes = report().substr(0, openedB + 4);
  outcome_.microseconds = 4002000;
  const Verdict waited = check();
  EXPECT_FALSE(waited.held);
  EXPECT_NE(waited.problem.find("until the stalled reader"), std::string::npos)
      << waited.problem;
}

TEST_F(SurroundingsCheck, ANonBlockingOutputLosesNoPiece) {
  s_.descriptors[1] = Descriptor::pipe;
  s_.nonBlocking[1] = true;
  s_.onePagePipe = true;
  s_.stallAtMicroseconds = 500;
  s_.stallMicroseconds = 1500000;
  wholeRun();
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.output.bytes.erase(40, 20);
  EXPECT_FALSE(check().held);
}

// The terminal as a run with the console leaves it: the cursor query, the
// text window set up, `shown`, and the terminal handed back with the
// cursor at `row` and `column`.
std::string consoleBytes(const std::string& shown, int row, int column) {
  return "\x1b[6n\x1b[?25l\x1b[1;24r" + shown + "\x1b[r\x1b[" +
         std::to_string(row) + ";" + std::to_string(column) +
         "H\x1b[?25h\x1b[0m";
}

TEST_F(SurroundingsCheck, FourDescriptorsLeaveTheListingItsOwn) {
  // The answer to the cursor question came from the controlling terminal,
  // whose descriptor is closed again right after it.
  s_.descriptors[0] = Descriptor::devNull;
  s_.descriptors[1] = Descriptor::terminal;
  s_.openFiles = 4;
  wholeRun();
  outcome_.output.bytes.clear();
  outcome_.terminal = consoleBytes(report(), 9, 1);
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.directory.files = project_.files;
  outcome_.waitStatus = W_EXITCODE(255, 0);
  outcome_.terminal = consoleBytes(
      "\r\n" + failureLineStart(67, "OBJRUB") + "0001:002A\r\n", 3, 1);
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, ATerminationSignalHandsTheCursorBackAtALineStart) {
  s_.descriptors[0] = Descriptor::devNull;
  s_.descriptors[1] = Descriptor::terminal;
  s_.signals = {{1000, SIGTERM, 0}};
  wholeRun();
  outcome_.output.bytes.clear();
  outcome_.waitStatus = SIGTERM;
  const std::string shown = report().substr(0, report().find("ok\r\n"));
  outcome_.terminal = consoleBytes(shown, 8, 1);
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.terminal = consoleBytes(shown + "\x18", 7, 22);
  const Verdict verdict = check();
  EXPECT_FALSE(verdict.held);
  EXPECT_NE(verdict.problem.find("at column 22"), std::string::npos)
      << verdict.problem;
}

TEST_F(SurroundingsCheck, MemoryMayRunOutAfterAnyPieceOfTheReport) {
  // Found as findings of the harness's own (seeds 93774106, 93775786): a
  // failure 7 in its key wait, ended by SIGHUP.
  s_.descriptors[0] = Descriptor::terminal;
  s_.descriptors[1] = Descriptor::terminal;
  s_.term = "dumb";
  s_.addressSpace = 6000000;
  const std::string failure = failureLineStart(7, "OBJRUB") + "0009:0026\r\n" +
                              "\r\nHit any key to return to system";
  const std::string header = objrubHeader("proj/*.MAK", 2);
  for (const int signal : {0, SIGHUP, SIGKILL}) {
    s_.signals.clear();
    if (signal != 0) s_.signals = {{1000, signal, 0}};
    outcome_.waitStatus = signal != 0 ? signal : W_EXITCODE(255, 0);
    const std::string ending = failure + (signal != 0 ? "" : "\r\n");
    for (const std::string& printed :
         {std::string(), header, header + zone("A.MAK")}) {
      outcome_.terminal = withTerminalLineEnds(printed + ending);
      EXPECT_TRUE(check().held) << signal << ": " << check().problem;
    }
    // Not in the middle of a piece.
    outcome_.terminal = withTerminalLineEnds(header.substr(0, 30) + failure);
    EXPECT_FALSE(check().held) << signal;
  }
}

TEST_F(SurroundingsCheck, ASanitizerReportIsAFindingButAKilledLeakCheck) {
  // Seeds 525927416 and 525927466 of the sanitized build: SIGKILL came
  // while the leak check at exit stopped the program's threads.
  const std::string tracer =
      "==26400==Unable to get registers from thread 26395.\n";
  wholeRun();
  outcome_.sanitizerLog = tracer;
  EXPECT_FALSE(check().held);
  s_.signals = {{1000, SIGKILL, 0}};
  outcome_.waitStatus = SIGKILL;
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.sanitizerLog =
      tracer + "==26400==ERROR: AddressSanitizer: heap-buffer-overflow\n";
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, AProgramTheLoaderCannotStartDoesNothing) {
  s_.openFiles = 3;  // the three standard streams take them all
  outcome_.errors.bytes =
      "objrub: error while loading shared libraries: libstdc++.so.6: cannot "
      "open shared object file: Error 24\n";
  outcome_.waitStatus = W_EXITCODE(127, 0);
  EXPECT_TRUE(check().held) << check().problem;
  // A signal may end it before it exits, or its message's write.
  s_.signals = {{100, SIGINT, 0}};
  outcome_.waitStatus = SIGINT;
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.waitStatus = W_EXITCODE(127, 0);
  outcome_.directory.files["B.MAK"] = "        \r\n";
  EXPECT_FALSE(check().held);
  outcome_.directory.files = project_.files;
  s_.openFiles = 5;
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, EndsTheRulesDoNotGiveAreFound) {
  wholeRun();
  s_.fileSize = 1000;
  outcome_.waitStatus = SIGXFSZ;
  EXPECT_FALSE(check().held);
  // With a closed stream and three descriptors the listing must fail.
  s_.fileSize.reset();
  s_.descriptors[0] = Descriptor::closed;
  s_.openFiles = 3;
  outcome_.waitStatus = W_EXITCODE(0, 0);
  EXPECT_FALSE(check().held);
  outcome_.waitStatus = W_EXITCODE(255, 0);
  outcome_.output.bytes =
      "\r\n" + failureLineStart(67, "OBJRUB") + "0001:002A\r\n";
  outcome_.directory.files = project_.files;
  EXPECT_TRUE(check().held) << check().problem;
}

TEST_F(SurroundingsCheck, CallsOfTheFailingFileSystemFailAsTheRulesSay) {
  // A.MAK rewritten whole, then a call on B.MAK fails with EIO: 57 while
  // it is opened or read, 25 once it is opened for writing, which comes
  // only after its marker's place is printed.
  s_.failingCalls = FailingCalls{10, 1, {"EIO"}, -1};
  outcome_.waitStatus = W_EXITCODE(255, 0);
  rewrite("A.MAK", 0, 8);
  rewrite("A.MAK", 17, 8);
  const std::string aDone = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                            positionField(1) + positionField(18) +
                            " - Updated\r\n" + zone("B.MAK");
  auto failing = [](int number) {
    return failureLineStart(number, "OBJRUB") + "0001:0042\r\n";
  };
  outcome_.output.bytes = aDone + failing(57);
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.output.bytes = aDone + positionField(1) + failing(25);
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.output.bytes = aDone + failing(25);
  EXPECT_FALSE(check().held);
  // A.MAK's close failing after its lines landed and its result was
  // printed.
  outcome_.output.bytes = aDone.substr(0, aDone.size() - 14) + failing(25);
  EXPECT_TRUE(check().held) << check().problem;
  // An error that no call was given.
  outcome_.output.bytes = aDone + failing(75);
  EXPECT_FALSE(check().held);
  // And without the failing file system, none of it.
  s_.failingCalls.reset();
  outcome_.output.bytes = aDone + failing(57);
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, AScanWhoseCloseFailsMayNameTheLineEndsItRead) {
  // Seeds 401688050 and 401697860: the close of a scan that has read the
  // whole file fails, and the run names the file's line ends after the
  // failure's line; a note on a file not yet scanned is still found.
  project_.files = {{"A.MAK", "x\ry\r"}, {"B.MAK", "x\ny\n"}};
  outcome_.directory.files = project_.files;
  s_.failingCalls = FailingCalls{10, 1, {"EIO"}, -1};
  outcome_.waitStatus = W_EXITCODE(255, 0);
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                          failureLineStart(57, "OBJRUB") + "0001:0042\r\n";
  const std::string failure =
      "objrub: proj/A.MAK: cannot close: input/output error (error 57)\n";
  const std::string noteOnA =
      foreignLineEndsNote("objrub", "proj/A.MAK", false, true);
  for (const std::string& errors : {failure, failure + noteOnA}) {
    outcome_.errors.bytes = errors;
    EXPECT_TRUE(check().held) << errors << check().problem;
  }
  outcome_.errors.bytes =
      failure + foreignLineEndsNote("objrub", "proj/B.MAK", true, false);
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, AMountThatGoesAwayMayTakeAWriteItMade) {
  // The file system's process died after making A.MAK's first write and
  // before answering it: the run fails there with ENOTCONN's 75, the
  // write in the file. Or before the program could start in the mount.
  s_.failingCalls = FailingCalls{0, 1, {"EIO"}, 500};
  outcome_.waitStatus = W_EXITCODE(255, 0);
  rewrite("A.MAK", 0, 8);
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                          positionField(1) + positionField(18) +
                          failureLineStart(75, "OBJRUB") + "0001:0042\r\n";
  EXPECT_TRUE(check().held) << check().problem;
  outcome_.directory.files = project_.files;
  outcome_.output.bytes.clear();
  outcome_.waitStatus = W_EXITCODE(126, 0);
  EXPECT_TRUE(check().held) << check().problem;
  s_.failingCalls->goneAtMicroseconds = -1;
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck,
       AMountThatGoesAwayLeavesAGoneFilesDirectoryUnchecked) {
  // Seed 147081670: A.MAK was removed, then the mount went away between
  // the open that found it gone and the check of its directory: 76, the
  // path not found, where the file alone would give 53.
  s_.failingCalls = FailingCalls{0, 1, {"EACCES"}, 500};
  outcome_.waitStatus = W_EXITCODE(255, 0);
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                          failureLineStart(76, "OBJRUB") + "0001:0042\r\n";
  EXPECT_TRUE(check().held) << check().problem;
  s_.failingCalls->goneAtMicroseconds = -1;
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, AMountThatGoesAwayFailsAReadInFlightWithEio) {
  // Seed 908435963: the file system's process died while A.MAK's writer
  // read its lines back; the page being read was lost, and the read failed
  // with EIO's 25, though no call was to fail with EIO.
  s_.failingCalls = FailingCalls{0, 1, {"EACCES"}, 500};
  outcome_.waitStatus = W_EXITCODE(255, 0);
  outcome_.output.bytes = objrubHeader("proj/*.MAK", 2) + zone("A.MAK") +
                          positionField(1) + positionField(18) +
                          failureLineStart(25, "OBJRUB") + "0001:003B\r\n";
  EXPECT_TRUE(check().held) << check().problem;
  s_.failingCalls->goneAtMicroseconds = -1;
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, AChangeInPlaceWhileTheRunWaitsMustEndItWith75) {
  // The line end before a marker made "::" while the run waited at its
  // report's write-out, its time put back: the marker no longer begins a
  // line. Written all the same, it blanks what is now the middle of a
  // line; found by its read-back, the run ends with 75 and writes nothing.
  // A scan that already saw the change finds no marker. Made at any other
  // moment, the change may also come after the writer's last read-back.
  project_.files = {{"A.MAK", "AB\r\n#$(OBJS)\r\n"}};
  const std::string changed = "AB::#$(OBJS)\r\n";
  const std::string start = objrubHeader("proj/*.MAK", 1) + zone("A.MAK");
  const std::string found = start + positionField(5);
  struct Case {
    const char* name;
    bool whileHeld;
    int exit;
    std::string output;
    std::string file;
    bool holds;
  } cases[] = {
      {"stale write", true, 0, found + " - Updated\r\nok\r\n",
       "AB::        \r\n", false},
      {"read back", true, 255,
       found + failureLineStart(75, "OBJRUB") + "0001:0040\r\n", changed, true},
      {"seen by the scan", true, 0, start + "  none\r\nok\r\n", changed, true},
      {"after the last read-back", false, 0, found + " - Updated\r\nok\r\n",
       "AB::        \r\n", true},
  };
  for (const Case& c : cases) {
    s_.change = Change{ChangeKind::inPlace, "A.MAK", "::", 0, 2};
    s_.change->whileHeld = c.whileHeld;
    outcome_.waitStatus = W_EXITCODE(c.exit, 0);
    outcome_.output.bytes = c.output;
    outcome_.directory.files = {{"A.MAK", c.file}};
    outcome_.changeMade = true;
    const Verdict verdict = check();
    EXPECT_EQ(verdict.held, c.holds) << c.name << ": " << verdict.problem;
  }
}

TEST_F(SurroundingsCheck, ALineSplitByAHoleIsRewrittenInItsTextAlone) {
  // "#$(O", a hole, "BJS)": on a full disk the rewrite needs no room, and
  // the hole stays one; a run that fails 61 there, or stores the hole's
  // NULs, is found.
  const std::string nuls(3 * filePage, '\0');
  project_.files = {{"A.MAK", "#$(O" + nuls + "BJS)\r\n"}};
  s_.fullDisk = true;
  const std::string found =
      objrubHeader("proj/*.MAK", 1) + zone("A.MAK") + positionField(1);
  const Holes hole = {{"A.MAK", {{1024, 3072}}}};
  struct Case {
    const char* name;
    int exit;
    std::string output;
    std::string file;
    Holes holesAfter;
    bool holds;
  } cases[] = {
      {"text alone", 0, found + " - Updated\r\nok\r\n",
       "    " + nuls + "    \r\n", hole, true},
      {"hole stored",
       0,
       found + " - Updated\r\nok\r\n",
       "    " + nuls + "    \r\n",
       {{"A.MAK", {}}},
       false},
      {"no room", 255, found + failureLineStart(61, "OBJRUB") + "0001:003B\r\n",
       project_.files.at("A.MAK"), hole, false},
  };
  for (const Case& c : cases) {
    outcome_.waitStatus = W_EXITCODE(c.exit, 0);
    outcome_.output.bytes = c.output;
    outcome_.directory.files = {{"A.MAK", c.file}};
    outcome_.holesBefore = hole;
    outcome_.holesAfter = c.holesAfter;
    const Verdict verdict = check();
    EXPECT_EQ(verdict.held, c.holds) << c.name << ": " << verdict.problem;
  }
}

TEST_F(SurroundingsCheck, ALineHoldingNulsGoesOutInPiecesOfItsText) {
  // Seeds 608126597 and 608135425: only a line's text bytes are written,
  // so NULs after them may lie past the size limit, and a termination
  // signal may come between two pieces of one line.
  const std::string nuls(30, '\0');
  project_.files = {
      {"A.MAK", "#$(OBJS)" + nuls + "\r\n#$(O" + nuls + "BJS)\r\n"}};
  const std::string found = objrubHeader("proj/*.MAK", 1) + zone("A.MAK") +
                            positionField(1) + positionField(41);
  const std::string first = "        " + nuls + "\r\n";
  // A pipe: a report file would be cut at the limit too.
  s_.descriptors[1] = Descriptor::pipe;
  s_.fileSize = 20;
  outcome_.waitStatus = W_EXITCODE(255, 0);
  outcome_.output.bytes =
      found + failureLineStart(61, "OBJRUB") + "0001:003B\r\n";
  outcome_.directory.files = {{"A.MAK", first + "#$(O" + nuls + "BJS)\r\n"}};
  EXPECT_TRUE(check().held) << check().problem;
  s_.fileSize.reset();
  s_.signals = {{1000, SIGTERM, 0}};
  outcome_.waitStatus = SIGTERM;
  outcome_.output.bytes = found;
  outcome_.directory.files = {{"A.MAK", first + "    " + nuls + "BJS)\r\n"}};
  EXPECT_TRUE(check().held) << check().problem;
  // Torn inside a piece, it is found.
  outcome_.directory.files = {{"A.MAK", first + "  $(" + nuls + "BJS)\r\n"}};
  EXPECT_FALSE(check().held);
}

TEST_F(SurroundingsCheck, NoChangeOfOneRunIsLostToTheOther) {
  // objrub blanks the markers around modset's DEBUG line. modset's change
  // lost to objrub's write of the bytes between its markers is found; a
  // modset that found the file held (70) or changed (75) and wrote
  // nothing holds.
  const std::string bytes =
      crlfLines({"#$(OBJS)", "DEBUG = 0", "#$(OBJS)", "#$(OBJS)"});
  project_.files = {{"A.MAK", bytes}};
  ToolCall modset;
  modset.tool = Tool::modsetDebug;
  modset.arguments = {"/1", "proj"};
  modset.directory = "proj";
  modset.shownDirectory = "proj/";
  Limits shared;
  shared.sharedWithAnotherRun = {"A.MAK"};
  const std::vector<Trace> objrubTraces =
      expectedTraces(call_, project_, std::nullopt, shared);
  const std::vector<Trace> modsetTraces =
      expectedTraces(modset, project_, std::nullopt, shared);
  const std::string blanked =
      crlfLines({"        ", "DEBUG = 0", "        ", "        "});
  const std::string both =
      crlfLines({"        ", "DEBUG = 1", "        ", "        "});
  const std::string start = modsetHeader("proj/", 1, 0);
  struct Case {
    const char* name;
    int exit;
    std::string output;
    std::string file;
    bool holds;
  } cases[] = {
      {"lost", 0, start + modsetRow("A.MAK", "UPDATED") + "ok\r\n", blanked,
       false},
      {"both kept", 0, start + modsetRow("A.MAK", "UPDATED") + "ok\r\n", both,
       true},
      {"held by the other", 255,
       start + zone("A.MAK") + failureLineStart(70, "MODSET") + "0002:0050\r\n",
       blanked, true},
      {"changed by the other", 255,
       start + zone("A.MAK") + failureLineStart(75, "MODSET") + "0002:0050\r\n",
       blanked, true},
  };
  for (const Case& c : cases) {
    outcome_.waitStatus = W_EXITCODE(c.exit, 0);
    outcome_.output.bytes = c.output;
    outcome_.directory.files = {{"A.MAK", c.file}};
    const Verdict verdict =
        checkOutcome({&modset, &project_, &s_, &modsetTraces, &outcome_,
                      &objrubTraces.front().rewrites});
    EXPECT_EQ(verdict.held, c.holds) << c.name << ": " << verdict.problem;
  }
}

// Found in the harness's own runs under nohup (4 false findings in 182,312
// runs): a SIGHUP sent between the fork and the child's reset of its
// signals found SIGHUP still ignored, as the harness had inherited it, and
// was lost, so that the run looked like one the signal did not end. A
// signal at the very start of a run, with SIGHUP ignored here, ends every
// run.
TEST(SurroundingsRun, ASignalAtTheStartIsNeverLostUnderNohup) {
  struct IgnoredHangUp {
    IgnoredHangUp() { previous = ::signal(SIGHUP, SIG_IGN); }
    ~IgnoredHangUp() { ::signal(SIGHUP, previous); }
    sighandler_t previous;
  } ignored;
  ToolCall call;
  call.tool = Tool::objrub;
  call.arguments = {"proj"};
  call.directory = "proj";
  call.shownDirectory = "proj/";
  Project project;
  project.files = {{"A.MAK", markers}};
  const ScratchDirectory scratch;
  int lost = 0;
  constexpr int runs = 200;
  for (int run = 0; run < runs; ++run) {
    const std::string root = scratch.file("root" + std::to_string(run));
    std::filesystem::create_directories(inDirectory(root, "proj"));
    layOut(project, inDirectory(root, "proj"));
    const std::string room = scratch.file("room" + std::to_string(run));
    std::filesystem::create_directories(room);
    Surroundings s = plainSurroundings();
    s.signals = {{0, SIGHUP, 0}};
    const RunOutcome outcome =
        runInSurroundings(placeOf(OBJRUB_PATH, call, root, room), s);
    if (!WIFSIGNALED(outcome.waitStatus) ||
        WTERMSIG(outcome.waitStatus) != SIGHUP)
      ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << runs << " runs";
}

// Found by the harness in every run whose RLIMIT_AS fell just above what
// the loader needs (hundreds an hour; seed 469186337 on b276580, among
// others): the program was killed by SIGABRT ("terminate called without an
// active exception") before it did anything. libstdc++ could not allocate
// its emergency pool for exceptions at start, and the first allocation in
// main (the host) threw bad_alloc, whose exception object could not be
// allocated either. Its report made at start was then found killed by
// SIGPIPE where the reader of its output had gone (seed 825361570 on
// d6e2507): the run had not yet taken charge of its signals. And on a
// terminal it gave no key wait (seed 825360916), and a signal in that key
// wait then left the terminal in its mode (seed 17287414). Where the band falls
// moves by a page from one process to the next, so such a seed replays only now
// and then; this sweep of the band finds it every time. A failure report 7
// with exit 255, or not starting, is sound.
struct MemoryLimitCase {
  const char* name;
  friend void PrintTo(const MemoryLimitCase& c, std::ostream* out) {
    *out << c.name;
  }
  Tool tool;
  Descriptor input;
  Descriptor output;
  bool readerGone;  // the output's reader gone from the start
  int signal = 0;   // sent while a failure waits for its key
};

class MemoryLimit : public ::testing::TestWithParam<MemoryLimitCase> {};

TEST_P(MemoryLimit, NeverEndsARunByAnAbort) {
#ifdef PWB_NO_ADDRESS_SPACE_LIMITS
  GTEST_SKIP() << "the tools' sanitizers cannot run under RLIMIT_AS";
#endif
  const MemoryLimitCase& limitCase = GetParam();
  ToolCall call;
  call.tool = limitCase.tool;
  call.arguments = call.tool == Tool::objrub
                       ? std::vector<std::string>{"proj"}
                       : std::vector<std::string>{"/1", "proj"};
  call.directory = "proj";
  call.shownDirectory = "proj/";
  const std::string program =
      call.tool == Tool::objrub ? OBJRUB_PATH : MODSET_PATH;
  const AddressSpaceBand band = findAddressSpaceBand(program, call);
  ASSERT_TRUE(band.starting && band.working);
  Project project;
  project.files = {{"A.MAK", markers},
                   {"A.STS", "    build: macro DEBUG \"0\"\r\n"}};
  const ScratchDirectory scratch;
  int runs = 0;
  for (std::int64_t limit = *band.starting - 65536;
       limit <= *band.working + 65536; limit += 8192) {
    const std::string root = scratch.file("root" + std::to_string(limit));
    std::filesystem::create_directories(inDirectory(root, "proj"));
    layOut(project, inDirectory(root, "proj"));
    const std::string room = scratch.file("room" + std::to_string(limit));
    std::filesystem::create_directories(room);
    Surroundings s = plainSurroundings();
    s.descriptors[0] = limitCase.input;
    s.descriptors[1] = limitCase.output;
    if (limitCase.readerGone) s.pipeGoneAtMicroseconds[1] = 0;
    // The key wait lasts at least the 200 ms in which a bouncing key is
    // dropped.
    if (limitCase.signal != 0) s.signals = {{100000, limitCase.signal, 0}};
    s.addressSpace = limit;
    const RunOutcome outcome =
        runInSurroundings(placeOf(program, call, root, room), s);
    const std::vector<Trace> traces =
        expectedTraces(call, project, std::nullopt, s.limits());
    const Verdict verdict =
        checkOutcome({&call, &project, &s, &traces, &outcome});
    EXPECT_TRUE(verdict.held)
        << "RLIMIT_AS " << limit << ": " << describeEnd(outcome.waitStatus)
        << ", " << verdict.problem;
    ++runs;
  }
  EXPECT_GT(runs, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, MemoryLimit,
    ::testing::Values(
        MemoryLimitCase{"ObjrubToAFile", Tool::objrub, Descriptor::devNull,
                        Descriptor::file, false},
        MemoryLimitCase{"ModsetToAFile", Tool::modsetDebug, Descriptor::devNull,
                        Descriptor::file, false},
        MemoryLimitCase{"ObjrubToAPipeWithoutReader", Tool::objrub,
                        Descriptor::devNull, Descriptor::pipe, true},
        MemoryLimitCase{"ModsetToAPipeWithoutReader", Tool::modsetDebug,
                        Descriptor::devNull, Descriptor::pipe, true},
        MemoryLimitCase{"ObjrubOnTheTerminal", Tool::objrub,
                        Descriptor::terminal, Descriptor::terminal, false},
        MemoryLimitCase{"ModsetOnTheTerminal", Tool::modsetDebug,
                        Descriptor::terminal, Descriptor::terminal, false},
        MemoryLimitCase{"ObjrubOnTheTerminalInterrupted", Tool::objrub,
                        Descriptor::terminal, Descriptor::terminal, false,
                        SIGINT},
        MemoryLimitCase{"ModsetOnTheTerminalTerminated", Tool::modsetDebug,
                        Descriptor::terminal, Descriptor::terminal, false,
                        SIGTERM}),
    [](const ::testing::TestParamInfo<MemoryLimitCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb::testing::surroundings
