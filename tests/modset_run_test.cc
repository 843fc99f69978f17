/*
 * Runs modset on a `FakeHost` holding its files in memory, then checks what it printed, which host
 * calls it made and what bytes it left. Tests of whole runs go through `runModset`. Those that
 * look at colours and screen clears go through `transcriptOf`, which calls `switchDebugMode` with
 * a `RecordingDestination` and returns the transcript. Arguments, files and faults must be set on
 * the host before the run starts.
 */
#include "modset/modset_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/report/report_destination.h"
#include "common/run/run_end.h"
#include "common/run/tool_run.h"
#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/fake_host.h"
#include "tests/modset_files.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::HostCall;
using testing::mak0;
using testing::mak1;
using testing::makefile;
using testing::statusFile;
using testing::sts0;
using testing::sts1;
using testing::unchanged;
using testing::updated;
using testing::usage;
using testing::zone;

TEST(Modset, RowLayoutKeepsItsTrailingBlanks) {
  // Names and results are padded to 14 columns here: "CALC.MAK" gets six blanks after it and "
  // n/c  " gets seven, the last ones included.
  EXPECT_EQ(testing::modsetRow("CALC.MAK", unchanged, "CALC.STS", unchanged),
            "CALC.MAK        n/c         CALC.STS        n/c         \r\n");
  EXPECT_EQ(testing::modsetRow("A.MAK", updated),
            "A.MAK         UPDATED                     \r\n");
}

// Through the host double.

TEST(ModsetRun, UsageRunListsAndOpensNothing) {
  // No argument, a wrong digit, a digit without its slash, a slash without its digit, and a dash
  // for the slash even with a path after it: each gives the usage line and exit code 0. A.MAK is
  // there so that a run that went on would have a file to list and open.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {}, {"/2"}, {"1"}, {"/"}, {"-1", "proj"}}) {
    FakeHost host;
    host.setArguments(arguments);
    host.addFile("A.MAK", makefile(mak0));
    EXPECT_EQ(runModset(host, host), 0);
    EXPECT_EQ(host.output(), usage);
    EXPECT_EQ(host.callCount(HostCall::listDirectory), 0);
    EXPECT_EQ(host.callCount(HostCall::openForReading), 0);
    EXPECT_TRUE(host.protectedRun());
  }
}

TEST(ModsetRun, ScanStopsAtTheFirstSearchLineAndClosesBeforeTheRewrite) {
  FakeHost host;
  host.setArguments({"/1"});
  std::string bytes = makefile(mak0);
  // Longer than the reads of a scan take at once, so that reading on past
  // the setting line would show.
  while (bytes.size() < 1000000) bytes += "# a long makefile\r\n";
  host.addFile("A.MAK", bytes);
  // Starts at -1, so that a run that never opens the file for writing fails the check below
  // instead of passing as 0 open handles.
  int openAtRewrite = -1;
  host.beforeCall = [&](HostCall call, const std::string&) {
    if (call == HostCall::openForWriting) openAtRewrite = host.openHandles();
  };
  EXPECT_EQ(runModset(host, host), 0);
  EXPECT_EQ(openAtRewrite, 0);
  EXPECT_LE(host.callCount(HostCall::readAt), 1);
  EXPECT_EQ(host.callCount(HostCall::writeAt), 1);  // the setting line alone
  EXPECT_EQ(host.openHandles(), 0);
  // Both settings have the same length, so only the digit differs and every later byte keeps its
  // position.
  bytes.replace(bytes.find(mak0), mak0.size(), mak1);
  EXPECT_EQ(host.fileBytes("A.MAK"), bytes);
}

// Records what the run asks of its destination, colours and clears
// included, which the redirected destination leaves out.
class RecordingDestination final : public ReportDestination {
 public:
  int position() const override { return position_; }
  void writeCharacters(std::string_view text) override {
    transcript_ += text;
    position_ += static_cast<int>(text.size());
  }
  // Recorded as a bare LF. A CR LF in a transcript therefore came in as text, as in the error
  // message of the listing failure below.
  void newLine() override {
    transcript_ += '\n';
    position_ = 0;
  }
  void setAttribute(std::uint8_t attribute) override {
    char mark[8];
    // An attribute is one byte, so it takes two hex digits: 0x0C becomes "{0C}", four characters
    // and a NUL, which fit in `mark`. The column does not move, as a colour takes no room on the
    // screen.
    std::snprintf(mark, sizeof mark, "{%02X}", attribute);
    transcript_ += mark;
  }
  void clearScreen() override { transcript_ += "{clear}"; }
  void writePlain(std::string_view text) override { transcript_ += text; }
  void flush() override {}
  void finish() override {}

  const std::string& transcript() const { return transcript_; }

 private:
  std::string transcript_;
  int position_ = 0;
};

// Gives back what was written up to the end of the run, even a failed one: `RunFailed` is
// swallowed so that a test can look at the error text. The transcript is copied before `run` and
// `runEnd` are destroyed, so nothing their destructors might write is in it.
std::string transcriptOf(FakeHost& host) {
  RecordingDestination destination;
  RunEnd runEnd(host, destination, modsetSteps);
  ToolRun run(host, host, destination, runEnd);
  try {
    switchDebugMode(run);
  } catch (const RunFailed&) {
  }
  return destination.transcript();
}

TEST(ModsetRun, ScreenIsClearedFirstAndOnlyTheModeWordIsColoured) {
  const std::string rows =
      zone("A.MAK") + zone(updated) + zone("A.STS") + zone(unchanged) + "\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/1",
       "{clear}MODSET 1.00 20-Jun-94\nChecking 1 .MAK & 1 .STS PWB project files\n"
       "All \"./*.MAK/STS\" being set to {0C}DEBUG{07} mode\n\n" +
           rows + "ok\n"},
      {"/0",
       "{clear}MODSET 1.00 20-Jun-94\nChecking 1 .MAK & 1 .STS PWB project files\n"
       "All \"./*.MAK/STS\" being set to {0A}RELEASE{07} mode\n\n" +
           rows + "ok\n"},
      {"/9", "{clear}MODSET requires /1 or /0 switch  (C>modset /1 [path])\n"},
  };
  for (const auto& [tail, transcript] : cases) {
    FakeHost host;
    host.setArguments({tail});
    // The makefile holds the setting opposite to the one asked for and the status file already has
    // it, so one row shows both results: with /1, A.MAK goes from "DEBUG = 0" to UPDATED while
    // A.STS stays n/c.
    host.addFile("A.MAK", tail == "/1" ? makefile(mak0) : makefile(mak1));
    host.addFile("A.STS", statusFile(tail == "/1" ? sts1 : sts0));
    EXPECT_EQ(transcriptOf(host), transcript) << tail;
  }
}

TEST(ModsetRun, ListingFailureLeavesTheColoursAlone) {
  FakeHost host;
  host.setArguments({"/1"});
  host.addFault({HostCall::listDirectory, HostError::ioError});
  const std::string transcript = transcriptOf(host);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The prefix stops after "0002:", so the rest of the address is left open.
  EXPECT_EQ(
      transcript.rfind(
          "{clear}\r\nError 57 occurred in module MODSET   at address 0002:",
          0),
      0u)
      << transcript;
  // Finds any colour mark below 0x10, {07} as well as {0C} and {0A}, while "{clear}" does not
  // match.
  EXPECT_EQ(transcript.find("{0"), std::string::npos) << transcript;
}

}  // namespace
}  // namespace pwb
