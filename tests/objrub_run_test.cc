#include "objrub/objrub_run.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/run/tool_run.h"
#include "objrub/objrub_steps.h"
#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/fake_host.h"
#include "tests/reference_model.h"

namespace pwb {
namespace {

using testing::crlfLines;
using testing::FakeHost;
using testing::HostCall;

const std::string marker = "#$(OBJS)";
const std::string blank = "        ";

void expectFailureReport(const std::string& output, const std::string& before,
                         int number) {
  testing::expectFailureReport(output, before, number, "OBJRUB");
}

TEST(ObjrubRun, MakefileWithoutMarkerIsNeverOpenedForWriting) {
  FakeHost host;
  host.addFile("A.MAK", "x\r\n");
  EXPECT_EQ(runObjrub(host, host), 0);
  EXPECT_EQ(host.callCount(HostCall::openForWriting), 0);
  EXPECT_TRUE(host.protectedRun());
}

TEST(ObjrubRun, FailureOnAnInteractiveConsoleWaitsForOneKey) {
  FakeHost host;
  host.setTerminals(true, true);
  // A console that takes no escape sequences: the key wait's bytes alone.
  host.setEnvironment("TERM", "dumb");
  host.setArguments({"C:"});
  host.typeKeys("\x1b[Ax");  // an arrow key, one key of three bytes
  EXPECT_EQ(runObjrub(host, host), 255);
  EXPECT_EQ(host.unreadKeys(), "x");
  const std::string& output = host.output();
  const std::string keyWait = "\r\n\r\nHit any key to return to system\r\n";
  ASSERT_GE(output.size(), keyWait.size());
  EXPECT_EQ(output.substr(output.size() - keyWait.size()), keyWait);
  EXPECT_FALSE(host.rawInputActive());
}

// Makefiles with markers close together and far apart, across blocks and
// reads, with NULs, a CR alone, no last line end and a Ctrl-Z.
std::vector<std::pair<std::string, std::string>> markerMakefiles() {
  std::string dense;
  for (int i = 0; i < 3000; ++i)
    dense += i % 7 == 3 ? "x = 1\r\n" : marker + "\r\n";
  std::string sparse;
  for (int i = 0; i < 40; ++i)
    sparse += std::string(7000 + 131 * i, 'y') + "\r\n" + marker + "\r\n";
  const std::string odd = marker + "\r\n" + marker + "\r" +
                          std::string("#$(O\0BJS)\r\n", 11) + marker + "\r\n" +
                          marker + "\r\n" + marker + "\x1a" + marker + "\r\n";
  return {{"A.MAK", dense + marker},
          {"B.MAK", sparse},
          {"C.MAK", odd},
          {"D.MAK", "none\r\n"}};
}

TEST(ObjrubRun, HoldingFewPlacesGivesTheSameReportAndBytes) {
  // However few places are held, the markers found again as the files are
  // rewritten are the ones the report names, and no other byte changes.
  FakeHost reference;
  for (const auto& [name, bytes] : markerMakefiles())
    reference.addFile(name, bytes);
  ASSERT_EQ(runObjrub(reference, reference), 0);
  for (const auto& [name, bytes] : markerMakefiles())
    ASSERT_EQ(reference.fileBytes(name), testing::referenceCleaned(bytes))
        << name;
  for (const std::size_t room : {0, 1, 2, 3, 17, 100, 1000}) {
    FakeHost host;
    for (const auto& [name, bytes] : markerMakefiles())
      host.addFile(name, bytes);
    const int exitCode = runProgram(host, host, objrubSteps, [&](ToolRun& run) {
      cleanMarkersHolding(run, room);
    });
    EXPECT_EQ(exitCode, 0) << "room " << room;
    EXPECT_EQ(host.output(), reference.output()) << "room " << room;
    for (const auto& [name, bytes] : markerMakefiles())
      EXPECT_EQ(host.fileBytes(name), reference.fileBytes(name))
          << name << ", room " << room;
    EXPECT_EQ(host.openHandles(), 0);
  }
}

TEST(ObjrubRun, MarkersFoundAgainThatTheScanDidNotFindFailWith75) {
  // A change no status shows, made after the scan: markers found again
  // that are not the ones the report names, one more, one less, or as many
  // elsewhere, end the run; of them, only those found where the report
  // names them are written (here the room holds one place a roomful).
  const std::string x = "xxxxxxxx";
  const std::string y = "yyyyyyyy";
  const std::string original = crlfLines({marker, marker, x, marker, y});
  for (const auto& [changed, written] :
       {std::pair{crlfLines({marker, marker, x, marker, marker}),
                  crlfLines({blank, blank, x, blank, marker})},
        std::pair{crlfLines({marker, marker, x, "#$(OBJT)", y}),
                  crlfLines({blank, blank, x, "#$(OBJT)", y})},
        std::pair{crlfLines({marker, marker, marker, x, y}),
                  crlfLines({blank, blank, marker, x, y})}}) {
    FakeHost host;
    host.addFile("A.MAK", original);
    host.beforeCall = [&](HostCall call, const std::string&) {
      if (call == HostCall::openForWriting) {
        host.beforeCall = nullptr;
        host.changeBytesUnseen("A.MAK", changed);
      }
    };
    const int exitCode = runProgram(host, host, objrubSteps, [](ToolRun& run) {
      cleanMarkersHolding(run, 2);
    });
    EXPECT_EQ(exitCode, 255);
    expectFailureReport(host.output(),
                        testing::objrubHeader("./*.MAK", 1) +
                            "A.MAK              1     B    1F",
                        75);
    EXPECT_EQ(host.fileBytes("A.MAK"), written);
    EXPECT_EQ(host.openHandles(), 0);
  }
}

TEST(ObjrubRun, UnprintableErrorNumber) {
  FakeHost host;
  EXPECT_EQ(testing::hostCallName(HostCall::readAt), std::string("readAt"));
  const int exitCode =
      runProgram(host, host, objrubSteps, [](ToolRun& run) { run.failRun(1); });
  EXPECT_EQ(exitCode, 255);
  EXPECT_EQ(host.output().rfind(
                "\r\nUnprintable error in module OBJRUB   at address ", 0),
            0u);
}

}  // namespace
}  // namespace pwb
