// Whole runs of either tool through the host double, in conditions a real
// directory cannot be made to show on demand: a file that vanishes or
// changes between two calls, a listing refused, a disk that fills. Each
// ends the run with its number at its place in the report, and leaves
// every file as the run had it then.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modset/modset_run.h"
#include "objrub/objrub_run.h"
#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/fake_host.h"
#include "tests/modset_files.h"
#include "tests/objrub_files.h"

namespace pwb {
namespace {

using testing::crlfLines;
using testing::FakeHost;
using testing::Fault;
using testing::HostCall;
using testing::makefile;
using testing::statusFile;

// A tool as the table runs it: its whole run, its arguments, and what its
// failure report names: its module and the number of its run.
struct Tool {
  int (*run)(FileSystem&, Console&);
  std::vector<std::string> arguments;
  const char* module;
  const char* runNumber;
};

const Tool objrub{runObjrub, {}, "OBJRUB", "0001"};
const Tool modset{runModset, {"/1"}, "MODSET", "0002"};

using Files = std::map<std::string, std::string>;

struct HostConditionCase {
  const char* name;
  friend void PrintTo(const HostConditionCase& c, std::ostream* out) {
    *out << c.name;
  }
  const Tool& tool;
  Files files;
  // Made on the host before the run: a fault, or a change it makes between
  // two calls of the run.
  std::function<void(FakeHost&)> condition;
  std::string report;  // what stands before the failure report
  int failure;
  Files after;  // every file the host holds at the end
  // A failed listing opens no file.
  bool opensNoFile = false;
};

class HostCondition : public ::testing::TestWithParam<HostConditionCase> {};

TEST_P(HostCondition, EndsTheRunAtItsPlaceInTheReport) {
  const HostConditionCase& c = GetParam();
  FakeHost host;
  host.setArguments(c.tool.arguments);
  for (const auto& [name, bytes] : c.files) host.addFile(name, bytes);
  c.condition(host);
  EXPECT_EQ(c.tool.run(host, host), 255);
  testing::expectFailureReport(host.output(), c.report, c.failure,
                               c.tool.module, c.tool.runNumber);
  EXPECT_EQ(host.files(), c.after);
  EXPECT_EQ(host.openHandles(), 0);
  if (c.opensNoFile) {
    EXPECT_EQ(host.callCount(HostCall::openForReading), 0);
  }
}

// Before the run's first call of `call` on `name`, `change` is made.
std::function<void(FakeHost&)> before(
    HostCall call, const std::string& name,
    const std::function<void(FakeHost&)>& change) {
  return [=](FakeHost& host) {
    FakeHost* const changed = &host;
    const auto made = std::make_shared<bool>(false);
    host.beforeCall = [=](HostCall next, const std::string& path) {
      if (!*made && next == call && path == name) {
        *made = true;
        change(*changed);
      }
    };
  };
}

std::function<void(FakeHost&)> removed(const std::string& name) {
  return [=](FakeHost& host) { host.removeFile(name); };
}

std::function<void(FakeHost&)> rewritten(const std::string& name,
                                         const std::string& bytes) {
  return [=](FakeHost& host) { host.addFile(name, bytes); };
}

std::function<void(FakeHost&)> faulty(const Fault& fault) {
  return [=](FakeHost& host) { host.addFault(fault); };
}

// Every write stores nothing: the disk is full.
Fault fullDisk() {
  Fault full{HostCall::writeAt};
  full.shortWrite = 0;
  return full;
}

const std::string& marker = testing::markerLine;
const std::string& blank = testing::blankLine;
const std::string mak0 = makefile(testing::mak0);
const std::string mak1 = makefile(testing::mak1);
const std::string sts0 = statusFile(testing::sts0);
const std::string editedMakefile = crlfLines({"PROJ = HELLO", testing::mak0});
const std::string editedWithMarker = crlfLines({"PROJ = HELLO", "#$(OBJS)"});

INSTANTIATE_TEST_SUITE_P(
    Conditions, HostCondition,
    ::testing::Values(
        HostConditionCase{
            "ObjrubMakefileVanishedAfterTheListing",
            objrub,
            {{"A.MAK", marker}, {"B.MAK", marker}},
            before(HostCall::openForReading, "B.MAK", removed("B.MAK")),
            testing::objrubHeader("./*.MAK", 2) +
                "A.MAK              1 - Updated\r\nB.MAK         ",
            53,
            {{"A.MAK", blank}}},
        HostConditionCase{
            "ModsetStatusFileVanishedAfterTheListing",
            modset,
            {{"A.MAK", mak0}, {"A.STS", sts0}},
            before(HostCall::openForReading, "A.STS", removed("A.STS")),
            testing::modsetHeader("./", 1, 1) +
                "A.MAK         UPDATED       A.STS         ",
            53,
            {{"A.MAK", mak1}}},
        HostConditionCase{
            "ObjrubUnreadableDirectory",
            objrub,
            {{"A.MAK", marker}},
            faulty({HostCall::listDirectory, HostError::accessDenied}),
            "\r\n",
            70,
            {{"A.MAK", marker}},
            true},
        // modset lists twice, its makefiles and then its status files.
        HostConditionCase{
            "ModsetUnreadableDirectoryAtTheFirstListing",
            modset,
            {{"A.MAK", mak0}},
            faulty({HostCall::listDirectory, HostError::accessDenied, 0}),
            "",
            70,
            {{"A.MAK", mak0}},
            true},
        HostConditionCase{
            "ModsetUnreadableDirectoryAtTheSecondListing",
            modset,
            {{"A.MAK", mak0}},
            faulty({HostCall::listDirectory, HostError::accessDenied, 1}),
            "",
            70,
            {{"A.MAK", mak0}},
            true},
        // Changed by another program between the scan and the rewrite: the
        // change is kept.
        HostConditionCase{
            "ObjrubMakefileChangedBetweenScanAndRewrite",
            objrub,
            {{"A.MAK", marker}},
            before(HostCall::openForWriting, "A.MAK",
                   rewritten("A.MAK", editedWithMarker)),
            testing::objrubHeader("./*.MAK", 1) + "A.MAK              1",
            75,
            {{"A.MAK", editedWithMarker}}},
        HostConditionCase{"ModsetMakefileChangedBetweenScanAndRewrite",
                          modset,
                          {{"A.MAK", mak0}},
                          before(HostCall::openForWriting, "A.MAK",
                                 rewritten("A.MAK", editedMakefile)),
                          testing::modsetHeader("./", 1, 0) + "A.MAK         ",
                          75,
                          {{"A.MAK", editedMakefile}}},
        // The rewritten line waits for the writer to close; its write then
        // fails, after the report has said the file was updated.
        HostConditionCase{"ObjrubDiskFullWhenTheWriterCloses",
                          objrub,
                          {{"A.MAK", marker}},
                          faulty(fullDisk()),
                          testing::objrubHeader("./*.MAK", 1) +
                              "A.MAK              1 - Updated\r\n",
                          61,
                          {{"A.MAK", marker}}},
        HostConditionCase{
            "ModsetDiskFullWhenTheWriterCloses",
            modset,
            {{"A.MAK", mak0}},
            faulty(fullDisk()),
            testing::modsetHeader("./", 1, 0) + "A.MAK         UPDATED       ",
            61,
            {{"A.MAK", mak0}}}),
    [](const ::testing::TestParamInfo<HostConditionCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
