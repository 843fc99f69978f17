#include "objrub/objrub_run.h"

#include <gtest/gtest.h>

#include <string>

#include "common/run/tool_run.h"
#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/fake_host.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::HostCall;

const std::string marker = "#$(OBJS)";
const std::string blank = "        ";

void expectFailureReport(const std::string& output, const std::string& before,
                         int number) {
  testing::expectFailureReport(output, before, number, "OBJRUB");
}

// Through the host double: conditions a real directory cannot be made to
// show on demand.
TEST(ObjrubRun, MakefileThatVanishedAfterTheListingFailsWith53) {
  FakeHost host;
  host.addFile("A.MAK", marker + "\r\n");
  host.addFile("B.MAK", marker + "\r\n");
  host.beforeCall = [&](HostCall call, const std::string& path) {
    if (call == HostCall::openForReading && path == "B.MAK")
      host.removeFile("B.MAK");
  };
  EXPECT_EQ(runObjrub(host, host), 255);
  expectFailureReport(host.output(),
                      testing::objrubHeader("./*.MAK", 2) +
                          "A.MAK              1 - Updated\r\nB.MAK         ",
                      53);
  EXPECT_EQ(host.fileBytes("A.MAK"), blank + "\r\n");
}

TEST(ObjrubRun, UnreadableDirectoryFailsWith70BeforeTheBanner) {
  FakeHost host;
  host.addFault({HostCall::listDirectory, HostError::accessDenied});
  EXPECT_EQ(runObjrub(host, host), 255);
  expectFailureReport(host.output(), "\r\n", 70);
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

TEST(ObjrubRun, UnprintableErrorNumber) {
  FakeHost host;
  EXPECT_EQ(testing::hostCallName(HostCall::readAt), std::string("readAt"));
  const int exitCode =
      runProgram(host, host, "OBJRUB", [](ToolRun& run) { run.failRun(1); });
  EXPECT_EQ(exitCode, 255);
  EXPECT_EQ(host.output().rfind(
                "\r\nUnprintable error in module OBJRUB   at address ", 0),
            0u);
}

}  // namespace
}  // namespace pwb
