#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/console.h"
#include "common/host/file_system.h"
#include "common/run/tool_run.h"
#include "tests/expected_report.h"
#include "tests/expected_trace.h"
#include "tests/fake_host.h"
#include "tests/reference_model.h"

// Replaying a whole run with one host call failing, at every call the run
// makes, and checking what the run left behind.
namespace pwb::testing {

// Which column of the error table a failing call falls in.
enum class Phase { listing, opening, reading, writing };

// The error number a failing call must end the run with, from a literal
// table of the tools' rules.
int expectedNumber(HostError error, Phase phase);

// One file call of a run that had no fault, as the run stood just before
// it.
struct Moment {
  CallRecord record;
  int kindIndex = 0;  // calls of the same kind before it
  Phase phase = Phase::listing;
  // Bytes of its file that the scan had been given before it: all of them
  // once the scan closes the file.
  std::int64_t bytesSeen = 0;
  std::string report;  // everything printed so far
  std::map<std::string, std::string> files;
};

// A file the run handles, in the order it handles them.
struct HandledFile {
  std::string path;
  std::string original;
  std::string rewritten;        // after a whole run
  std::vector<ByteSpan> spans;  // of its rewrites, in file order
};

// The step of a run that a failing call ends it at.
pwb::Step stepOf(const Moment& moment);

// What a matrix needs to know of one program.
struct ProgramUnderTest {
  // The module name in the failure report and the addresses of its steps.
  const RunSteps* steps = nullptr;
  std::function<int(FileSystem&, Console&)> program;
  std::function<void(ToolRun&)> body;
  std::function<void(FakeHost&)> setUp;
  std::vector<HandledFile> handled;
  std::map<std::string, std::string> untouched;  // files it must not change
  Trace expected;                                // of a run without a fault
};

// The reports that may stand before the failure report when `moment`
// fails: the run's trace as far as the moment falls in it.
std::vector<std::string> reportsBefore(const ProgramUnderTest& program,
                                       const Moment& moment);

// Runs the program once with the report handed to the host item by item,
// and notes every file call with what was printed and written before it.
std::vector<Moment> recordMoments(const ProgramUnderTest& program,
                                  FakeHost& host, int& exitCode);

// Checks that `files` is a state a run can leave: each byte either as it
// was or as the whole run writes it, rewrites whole and in the run's order,
// with at most one rewrite cut short when `allowPartial`.
::testing::AssertionResult isConsistentRewrite(
    const ProgramUnderTest& program,
    const std::map<std::string, std::string>& files, bool allowPartial);

// A write that covers several rewritten lines and the bytes between them:
// where the disk has no room for it, the lines go again one at a time.
bool isCombinedWrite(const ProgramUnderTest& program, const Moment& moment);

// The files as they stand once the write of `moment` has stored only its
// first `cut` bytes.
std::map<std::string, std::string> afterShortWrite(const Moment& moment,
                                                   std::size_t cut);

}  // namespace pwb::testing
