// Every file call a run makes, failing with every host error, one at a
// time; and every write cut short. Each run must end with the right error
// number after an intact report, and leave every file as the run had it at
// that moment.
#include "tests/fault_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <set>

#include "common/files/failure_numbers.h"
#include "modset/modset_run.h"
#include "objrub/objrub_run.h"
#include "tests/fault_matrix_programs.h"

namespace pwb {
namespace {

using testing::CallRecord;
using testing::describe;
using testing::FakeHost;
using testing::HandledFile;
using testing::HostCall;
using testing::modsetReadingBackApartUnderTest;
using testing::modsetUnderTest;
using testing::Moment;
using testing::objrubHoldingFewPlacesUnderTest;
using testing::objrubReadingBackApartUnderTest;
using testing::objrubUnderTest;
using testing::Phase;
using testing::phaseName;
using testing::ProgramUnderTest;

constexpr auto& allErrors = testing::allHostErrors;
constexpr auto& fileCalls = testing::fileHostCalls;

// Everything a failed run must show and leave.
::testing::AssertionResult heldUnder(
    const ProgramUnderTest& program, const Moment& moment, FakeHost& host,
    int exitCode, int number, const std::map<std::string, std::string>& files,
    bool shortWrite) {
  if (exitCode != 255)
    return ::testing::AssertionFailure() << "exit code " << exitCode;
  if (auto report =
          testing::endsWithFailureReport(program, moment.report, host.output(),
                                         number, testing::stepOf(moment));
      !report)
    return report;
  if (host.files() != files)
    return ::testing::AssertionFailure() << "files differ from the run's state";
  if (auto consistent =
          testing::isConsistentRewrite(program, host.files(), shortWrite);
      !consistent)
    return consistent;
  if (host.openHandles() != 0)
    return ::testing::AssertionFailure()
           << host.openHandles() << " handles open";
  // Nothing is opened, read or positioned after the failure: the end of the
  // run only closes.
  const std::vector<CallRecord>& calls = host.calls();
  int seen = 0;
  std::size_t failing = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].call == moment.record.call && seen++ == moment.kindIndex) {
      failing = i;
      break;
    }
  for (std::size_t i = failing + 1; i < calls.size(); ++i) {
    const HostCall call = calls[i].call;
    if (call != HostCall::close && call != HostCall::flushOutput &&
        (call != HostCall::writeAt || !calls[i].writer))
      return ::testing::AssertionFailure()
             << testing::hostCallName(call) << " after the failure";
  }
  return ::testing::AssertionSuccess();
}

struct ProgramCase {
  const char* name;
  ProgramUnderTest (*make)();
  friend void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
  }
};

class FaultMatrix : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(FaultMatrix, CleanRunIsTheReferenceRun) {
  const ProgramUnderTest program = GetParam().make();
  FakeHost host;
  program.setUp(host);
  int exitCode = -1;
  const std::vector<Moment> moments =
      testing::recordMoments(program, host, exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(host.output(), program.expected.report);
  for (const HandledFile& file : program.handled)
    EXPECT_EQ(host.fileBytes(file.path), file.rewritten) << file.path;
  for (const auto& [path, bytes] : program.untouched)
    EXPECT_EQ(host.fileBytes(path), bytes) << path;
  // The matrix reaches every kind of call, and a writer's read back.
  for (HostCall call : fileCalls)
    EXPECT_TRUE(
        std::any_of(moments.begin(), moments.end(),
                    [call](const Moment& m) { return m.record.call == call; }))
        << testing::hostCallName(call);
  EXPECT_TRUE(std::any_of(moments.begin(), moments.end(), [](const Moment& m) {
    return m.record.call == HostCall::readAt && m.record.writer;
  }));
  // And what was printed and written before each call is what the tool's
  // rules say stands there by then.
  for (const Moment& moment : moments) {
    const std::vector<std::string> reports = reportsBefore(program, moment);
    EXPECT_NE(std::find(reports.begin(), reports.end(), moment.report),
              reports.end())
        << describe(moment) << ":\n"
        << moment.report;
    EXPECT_TRUE(testing::isConsistentRewrite(program, moment.files, false))
        << describe(moment);
  }
  // The real destination prints the same report.
  FakeHost plain;
  program.setUp(plain);
  EXPECT_EQ(program.program(plain, plain), 0);
  EXPECT_EQ(plain.output(), program.expected.report);
}

// A combined write the disk has no room for is made again a line at a
// time, where each line may still fit: with room again, the run ends as a
// clean run does.
::testing::AssertionResult heldAsClean(const ProgramUnderTest& program,
                                       const FakeHost& host, int exitCode) {
  if (exitCode != 0)
    return ::testing::AssertionFailure() << "exit code " << exitCode;
  if (host.output() != program.expected.report)
    return ::testing::AssertionFailure() << "report " << host.output();
  for (const HandledFile& file : program.handled)
    if (host.fileBytes(file.path) != file.rewritten)
      return ::testing::AssertionFailure() << file.path << " differs";
  if (host.openHandles() != 0)
    return ::testing::AssertionFailure()
           << host.openHandles() << " handles open";
  return ::testing::AssertionSuccess();
}

TEST_P(FaultMatrix, EveryCallFailingWithEveryErrorAtEveryPoint) {
  const ProgramUnderTest program = GetParam().make();
  FakeHost recording;
  program.setUp(recording);
  int exitCode = -1;
  const std::vector<Moment> moments =
      testing::recordMoments(program, recording, exitCode);
  ASSERT_EQ(exitCode, 0);

  for (const Moment& moment : moments) {
    for (HostError error : allErrors) {
      FakeHost host;
      program.setUp(host);
      host.addFault({.call = moment.record.call,
                     .error = error,
                     .skip = moment.kindIndex});
      const int code = program.program(host, host);
      if (testing::wantsRoom(error) &&
          testing::isCombinedWrite(program, moment)) {
        EXPECT_TRUE(heldAsClean(program, host, code))
            << describe(moment) << " failing with " << hostErrorName(error);
        continue;
      }
      EXPECT_TRUE(heldUnder(program, moment, host, code,
                            testing::expectedNumber(error, moment.phase),
                            moment.files, false))
          << describe(moment) << " failing with " << hostErrorName(error);
    }
    if (moment.record.call != HostCall::writeAt) continue;
    // A full disk takes part of a write and says nothing.
    const std::size_t size = moment.record.data.size();
    std::set<std::size_t> cuts = {0, 1, size / 2, size - 1};
    for (std::size_t cut : cuts) {
      if (cut >= size) continue;
      FakeHost host;
      program.setUp(host);
      host.addFault({.call = HostCall::writeAt,
                     .skip = moment.kindIndex,
                     .shortWrite = cut});
      const int code = program.program(host, host);
      if (testing::isCombinedWrite(program, moment)) {
        EXPECT_TRUE(heldAsClean(program, host, code))
            << describe(moment) << " writing " << cut << " of " << size;
        continue;
      }
      const auto files = testing::afterShortWrite(moment, cut);
      EXPECT_TRUE(heldUnder(program, moment, host, code, 61, files, true))
          << describe(moment) << " writing " << cut << " of " << size;
    }
  }
}

TEST_P(FaultMatrix, FailedReportWritesAreIgnored) {
  const ProgramUnderTest program = GetParam().make();
  FakeHost counting;
  program.setUp(counting);
  ASSERT_EQ(program.program(counting, counting), 0);
  const int writes = counting.callCount(HostCall::flushOutput);
  ASSERT_GT(writes, 0);
  for (int skip = 0; skip < writes; ++skip) {
    for (HostError error :
         {HostError::ioError, HostError::noSpace, HostError::other}) {
      FakeHost host;
      program.setUp(host);
      host.addFault(
          {.call = HostCall::flushOutput, .error = error, .skip = skip});
      EXPECT_EQ(program.program(host, host), 0);
      for (const HandledFile& file : program.handled)
        EXPECT_EQ(host.fileBytes(file.path), file.rewritten) << file.path;
      EXPECT_TRUE(testing::isConsistentRewrite(program, host.files(), false));
    }
  }
}

TEST_P(FaultMatrix, FailingClosesAtTheRunsEndAddNoSecondReport) {
  const ProgramUnderTest program = GetParam().make();
  FakeHost recording;
  program.setUp(recording);
  int exitCode = -1;
  const std::vector<Moment> moments =
      testing::recordMoments(program, recording, exitCode);
  for (const Moment& moment : moments) {
    if (moment.phase != Phase::writing && moment.phase != Phase::reading)
      continue;
    if (moment.record.call == HostCall::close) continue;
    FakeHost host;
    program.setUp(host);
    host.addFault({.call = moment.record.call,
                   .error = HostError::ioError,
                   .skip = moment.kindIndex});
    // From the failing call on, every close fails as well.
    int seen = 0;
    host.beforeCall = [&](HostCall call, const std::string&) {
      if (call != moment.record.call || seen++ != moment.kindIndex) return;
      for (int i = 0; i < 4; ++i)
        host.addFault({.call = HostCall::close, .error = HostError::ioError});
    };
    const int code = program.program(host, host);
    EXPECT_EQ(code, 255) << describe(moment);
    const std::string& output = host.output();
    EXPECT_EQ(output.find("occurred"), output.rfind("occurred")) << output;
    EXPECT_EQ(host.openHandles(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FaultMatrix,
    ::testing::Values(
        ProgramCase{"Objrub", &objrubUnderTest},
        ProgramCase{"ObjrubHoldingFewPlaces", &objrubHoldingFewPlacesUnderTest},
        ProgramCase{"Modset", &modsetUnderTest},
        ProgramCase{"ObjrubReadingBackApart", &objrubReadingBackApartUnderTest},
        ProgramCase{"ModsetReadingBackApart",
                    &modsetReadingBackApartUnderTest}),
    [](const ::testing::TestParamInfo<ProgramCase>& param) {
      return std::string(param.param.name);
    });

TEST(FailureNumbers, MatchTheTableForEveryErrorAndCall) {
  // A full disk reported on opening a file to read it gave 75 once; it is
  // no reason of its own for an open to fail, so it counts as any other.
  const std::pair<Phase, FileOperation> operations[] = {
      {Phase::listing, FileOperation::listing},
      {Phase::opening, FileOperation::opening},
      {Phase::reading, FileOperation::reading},
      {Phase::writing, FileOperation::writing},
  };
  for (HostError error : allErrors)
    for (const auto& [phase, operation] : operations)
      EXPECT_EQ(failureNumber(error, operation),
                testing::expectedNumber(error, phase))
          << hostErrorName(error) << " " << phaseName(phase);
}

}  // namespace
}  // namespace pwb
