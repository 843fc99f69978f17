// The fault matrix's table of file calls, run on the built programs through
// the real kernel and the real POSIX host: the tests' own file system fails
// each call a run makes in turn, with each error a disk or a network file
// system gives, answers reads and writes short, delays calls, removes or
// replaces a file between two calls, and goes away. Every run must end with
// the failure number the host's rules give and leave every file as the run
// had it at that moment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "objrub/objrub_steps.h"
#include "tests/failing_mount.h"
#include "tests/fault_matrix.h"
#include "tests/fault_matrix_programs.h"
#include "tests/file_system_errors.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::FailingMount;
using testing::FakeHost;
using testing::HostCall;
using testing::Moment;
using testing::ProgramResult;
using testing::ProgramUnderTest;

// The call of the file system that carries each file call of a run: with
// direct I/O and nothing cached, the kernel makes one for each (reads and
// writes up to its largest request, which the runs' 128 KiB stay within).
const char* callKind(HostCall call) {
  switch (call) {
    case HostCall::listDirectory:
      return "opendir";
    case HostCall::openForReading:
      return "open_read";
    case HostCall::openForWriting:
      return "open_write";
    case HostCall::readAt:
      return "read";
    case HostCall::writeAt:
      return "write";
    case HostCall::close:
      return "flush";
    case HostCall::flushOutput:
      break;
  }
  return nullptr;
}

using ErrorCase = testing::FileSystemError;
constexpr auto& errorCases = testing::fileSystemErrors;

const std::string& programPath(const ProgramUnderTest& program) {
  static const std::string objrub = OBJRUB_PATH;
  static const std::string modset = MODSET_PATH;
  return program.steps == &pwb::objrubSteps ? objrub : modset;
}

// The files of `directory`, by their path below it, as the host double
// names them.
std::map<std::string, std::string> readFiles(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(directory))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), directory).string()] =
          testing::readWholeFile(entry.path().string());
  return files;
}

// One program's table, on one mount of the failing file system for the
// whole suite.
struct ProgramCase {
  const char* name;
  ProgramUnderTest (*make)();
  friend void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
  }
};

class ThroughTheKernel : public ::testing::TestWithParam<ProgramCase> {
 protected:
  static void SetUpTestSuite() {
    unmounted_ = testing::failingMountUnavailable().value_or("");
    if (!unmounted_.empty()) return;
    try {
      mount_ = std::make_unique<FailingMount>();
    } catch (const std::runtime_error& failure) {
      // As root a mount must work; an ordinary user may not be let mount.
      if (::geteuid() == 0) throw;
      unmounted_ =
          std::string("mounting as an ordinary user failed: ") + failure.what();
    }
  }
  static void TearDownTestSuite() { mount_.reset(); }

  void SetUp() override {
    if (!unmounted_.empty()) GTEST_SKIP() << unmounted_;
    program_ = GetParam().make();
    FakeHost recording;
    program_.setUp(recording);
    // As on every FUSE file system, the writers read back apart.
    recording.setReadsApart(true);
    files_ = recording.files();
    arguments_ = recording.arguments();
    int exitCode = -1;
    moments_ = testing::recordMoments(program_, recording, exitCode);
    ASSERT_EQ(exitCode, 0);
  }

  // The run's directory as it starts, the file system told `rules` after
  // a reset, and the program run on it. Each run has a directory of its
  // own, whose names the kernel has not seen, so that every run makes the
  // same calls: a name seen before is looked up in another way.
  ProgramResult run(const std::vector<std::string>& rules) {
    std::error_code ignored;
    std::filesystem::remove_all(runDirectory(), ignored);
    ++runs_;
    for (const auto& [path, bytes] : files_) {
      const std::string file = runDirectory() + "/" + path;
      std::filesystem::create_directories(
          std::filesystem::path(file).parent_path());
      testing::writeWholeFile(file, bytes);
    }
    mount_->tell("reset");
    for (const std::string& rule : rules) mount_->tell(rule);
    return testing::runProgramIn(mount_->mountPoint() + "/" + runName(),
                                 programPath(program_), arguments_);
  }

  static std::string runName() { return "run-" + std::to_string(runs_); }
  static std::string runDirectory() {
    return mount_->backing() + "/" + runName();
  }
  // A path of the next run's directory as the file system names it.
  static std::string inNextRun(const std::string& path) {
    return "/run-" + std::to_string(runs_ + 1) + "/" + path;
  }

  static std::map<std::string, std::string> filesNow() {
    return readFiles(runDirectory());
  }

  // The rule that aims at the call of `moment`.
  static std::string aimedAt(const std::string& verb, const Moment& moment,
                             const std::string& argument) {
    return verb + " " + callKind(moment.record.call) + " " +
           std::to_string(moment.kindIndex) + " " + argument;
  }

  // Everything a run that failed at `moment` with `number` must show and
  // leave, the files as `files`.
  ::testing::AssertionResult failedAt(
      const ProgramResult& result, const Moment& moment, int number,
      const std::map<std::string, std::string>& files, bool shortWrite) {
    if (result.exitCode != 255)
      return ::testing::AssertionFailure()
             << "exit code " << result.exitCode << ", output\n"
             << result.output << "\n"
             << mount_->log();
    if (auto report = testing::endsWithFailureReport(program_, moment.report,
                                                     result.output, number,
                                                     testing::stepOf(moment));
        !report)
      return report << "\n" << mount_->log();
    const std::map<std::string, std::string> now = filesNow();
    if (now != files)
      return ::testing::AssertionFailure() << "files differ from the run's "
                                              "state";
    // A file another program removed is no state of the run's.
    for (const testing::HandledFile& file : program_.handled)
      if (!now.contains(file.path)) return ::testing::AssertionSuccess();
    return testing::isConsistentRewrite(program_, now, shortWrite);
  }

  // The outcome of a run that no fault reached.
  ::testing::AssertionResult ranClean(const ProgramResult& result) {
    if (result.exitCode != 0 || result.output != program_.expected.report)
      return ::testing::AssertionFailure()
             << "exit code " << result.exitCode << ", output\n"
             << result.output << "\n"
             << mount_->log();
    std::map<std::string, std::string> wanted = program_.untouched;
    for (const testing::HandledFile& file : program_.handled)
      wanted[file.path] = file.rewritten;
    if (filesNow() != wanted)
      return ::testing::AssertionFailure() << "files differ from a whole "
                                              "run's";
    return ::testing::AssertionSuccess();
  }

  // Runs with the lookup of `path` for `moment`'s call (the `lookup`th
  // status call on the path) failing with every error, and with the status
  // call right after it, the open's own, failing. A name the kernel knows
  // from before is only checked; when the check fails, some kernels look
  // the name up afresh, failing the open only when that lookup fails too,
  // and others (Linux 7.3) fail the open with the check's error: either way
  // the run ends clean or with the number of the call it served. A lookup
  // that fails with ESTALE is made once more. A failed status fails the
  // open at once.
  void checkLookupsFailing(const Moment& moment, const std::string& path,
                           int lookup) {
    const bool firstLookup = lookup == 0;
    auto failing = [&](int index, const char* error) {
      return "fail getattr " + std::to_string(index) + " " + error + " " + path;
    };
    for (const ErrorCase& error : errorCases) {
      const int number = testing::expectedNumber(error.hostError, moment.phase);
      const bool stale = error.name == std::string("ESTALE");
      const int lookups = 1 + (firstLookup ? 0 : 1) + (stale ? 1 : 0);
      std::vector<std::string> rules{failing(lookup, error.name)};
      for (int i = 1; i < lookups; ++i) {
        const ProgramResult result = run(rules);
        const bool checkFailedTheOpen =
            !firstLookup && !stale && i == 1 && result.exitCode != 0;
        EXPECT_TRUE(checkFailedTheOpen
                        ? failedAt(result, moment, number, moment.files, false)
                        : ranClean(result))
            << testing::describe(moment) << ": its lookup failing " << i
            << " of " << lookups << " times with " << error.name;
        rules.push_back(failing(lookup + i, error.name));
      }
      EXPECT_TRUE(failedAt(run(rules), moment, number, moment.files, false))
          << testing::describe(moment) << ": its lookup failing with "
          << error.name;
      EXPECT_TRUE(failedAt(run({failing(lookup + 1, error.name)}), moment,
                           number, moment.files, false))
          << testing::describe(moment) << ": its status failing with "
          << error.name;
    }
  }

  static std::unique_ptr<FailingMount> mount_;
  static std::string unmounted_;  // why there is no mount
  ProgramUnderTest program_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> arguments_;
  std::vector<Moment> moments_;
  static int runs_;
};

std::unique_ptr<FailingMount> ThroughTheKernel::mount_;
std::string ThroughTheKernel::unmounted_;
int ThroughTheKernel::runs_ = 0;

TEST_P(ThroughTheKernel, EachFileCallIsOneCallOfTheFileSystem) {
  EXPECT_TRUE(ranClean(run({})));
  std::map<std::string, int> seen;
  std::istringstream log(mount_->log());
  std::string kind;
  std::string rest;
  while (log >> kind && std::getline(log, rest)) ++seen[kind];
  std::map<std::string, int> made;
  for (const Moment& moment : moments_) ++made[callKind(moment.record.call)];
  for (const auto& [callName, count] : made)
    EXPECT_EQ(seen[callName], count) << callName << "\n" << mount_->log();
}

// Whether the kernel walks a path for the call: the kernel answers ESTALE
// there by looking the path up afresh and making the call once more.
bool walksAPath(HostCall call) {
  return call == HostCall::listDirectory || call == HostCall::openForReading ||
         call == HostCall::openForWriting;
}

TEST_P(ThroughTheKernel, EveryFileCallFailingWithEveryError) {
  for (const Moment& moment : moments_) {
    for (const ErrorCase& error : errorCases) {
      std::vector<std::string> rules = {aimedAt("fail", moment, error.name)};
      if (error.name == std::string("ESTALE") &&
          walksAPath(moment.record.call)) {
        // The kernel's second try goes through: the program never sees
        // the error. Only when that fails too does the run fail.
        EXPECT_TRUE(ranClean(run(rules)))
            << testing::describe(moment) << " failing once with ESTALE";
        Moment retried = moment;
        ++retried.kindIndex;
        rules.push_back(aimedAt("fail", retried, error.name));
      }
      const ProgramResult result = run(rules);
      if (testing::wantsRoom(error.hostError) &&
          testing::isCombinedWrite(program_, moment)) {
        EXPECT_TRUE(ranClean(result))
            << testing::describe(moment) << " failing with " << error.name;
        continue;
      }
      EXPECT_TRUE(
          failedAt(result, moment,
                   testing::expectedNumber(error.hostError, moment.phase),
                   moment.files, false))
          << testing::describe(moment) << " failing with " << error.name;
    }
  }
}

// The calls of the file system in a clean run, in order: kind and path.
std::vector<std::pair<std::string, std::string>> callsOf(
    const std::string& log) {
  std::vector<std::pair<std::string, std::string>> calls;
  std::istringstream lines(log);
  std::string kind;
  std::string path;
  std::string rest;
  while (lines >> kind >> path && std::getline(lines, rest))
    calls.emplace_back(kind, path);
  return calls;
}

TEST_P(ThroughTheKernel, TheKernelsOwnCallsFailAsTheFileCallTheyServe) {
  // Opening a file, or a directory to list it, looks its name up first,
  // and the status the program asks for once it is open is one more call.
  // The first lookup of a name failing fails the open.
  ASSERT_TRUE(ranClean(run({})));
  const auto calls = callsOf(mount_->log());
  std::map<std::string, int> served;
  for (const Moment& moment : moments_) {
    if (!walksAPath(moment.record.call)) continue;
    const std::string kind = callKind(moment.record.call);
    const std::string path = "/" + moment.record.path;
    auto onPath = [&](std::size_t i) {
      return calls[i].first == "getattr" &&
             calls[i].second.size() >= path.size() &&
             calls[i].second.compare(calls[i].second.size() - path.size(),
                                     path.size(), path) == 0;
    };
    // The moment's call in the log, and the status calls on its path
    // around it, counted among those on its path.
    std::size_t at = 0;
    for (int seen = -1; at < calls.size(); ++at)
      if (calls[at].first == kind && ++seen == moment.kindIndex) break;
    ASSERT_LT(at, calls.size()) << testing::describe(moment);
    int before = 0;
    for (std::size_t i = 0; i < at; ++i) before += onPath(i) ? 1 : 0;
    ASSERT_TRUE(at > 0 && onPath(at - 1) && at + 1 < calls.size() &&
                onPath(at + 1))
        << testing::describe(moment) << "\n"
        << mount_->log();
    ++served[kind];
    checkLookupsFailing(moment, path, before - 1);
  }
  EXPECT_GT(served["opendir"], 0);
  EXPECT_GT(served["open_read"], 0);
  EXPECT_GT(served["open_write"], 0);
}

TEST_P(ThroughTheKernel, AMountThatGoesAwayFailsTheCallThatMeetsIt) {
  // Every call from then on fails, the closes at the end of the run too.
  for (const Moment& moment : moments_) {
    const ProgramResult result =
        run({"gone " + std::string(callKind(moment.record.call)) + " " +
             std::to_string(moment.kindIndex)});
    EXPECT_TRUE(failedAt(
        result, moment, testing::expectedNumber(HostError::other, moment.phase),
        moment.files, false))
        << testing::describe(moment);
  }
}

TEST_P(ThroughTheKernel, AShortWriteIsAFullDisk) {
  for (const Moment& moment : moments_) {
    if (moment.record.call != HostCall::writeAt) continue;
    const std::size_t size = moment.record.data.size();
    for (const std::size_t cut :
         std::set<std::size_t>{0, 1, size / 2, size - 1}) {
      if (cut >= size) continue;
      const ProgramResult result =
          run({aimedAt("short", moment, std::to_string(cut))});
      if (testing::isCombinedWrite(program_, moment)) {
        EXPECT_TRUE(ranClean(result)) << testing::describe(moment)
                                      << " writing " << cut << " of " << size;
        continue;
      }
      const auto files = testing::afterShortWrite(moment, cut);
      EXPECT_TRUE(failedAt(result, moment, 61, files, true))
          << testing::describe(moment) << " writing " << cut << " of " << size;
    }
  }
}

TEST_P(ThroughTheKernel, AShortReadChangesNothing) {
  // A file system may hand out fewer bytes than asked anywhere, not only at
  // the end: the run reads on.
  for (const Moment& moment : moments_) {
    if (moment.record.call != HostCall::readAt) continue;
    for (const char* bytes : {"1", "4096"}) {
      EXPECT_TRUE(ranClean(run({aimedAt("short", moment, bytes)})))
          << testing::describe(moment) << " reading " << bytes << " bytes";
    }
  }
}

TEST_P(ThroughTheKernel, SlowCallsChangeNothing) {
  std::vector<std::string> rules;
  for (const Moment& moment : moments_) {
    if (moment.kindIndex < 2) rules.push_back(aimedAt("delay", moment, "20"));
  }
  EXPECT_TRUE(ranClean(run(rules)));
}

// A second program removes or replaces the first file the run rewrites,
// just before one of the run's calls on it.
struct Interference {
  const char* name;
  const char* verb;  // remove or replace
  HostCall before;   // the first call of this kind on the file
  int failure;       // the run ends at the writer's open
  friend void PrintTo(const Interference& c, std::ostream* out) {
    *out << c.name;
  }
};

TEST_P(ThroughTheKernel, AFileRemovedOrReplacedBetweenTwoCalls) {
  const auto writerOpen =
      std::find_if(moments_.begin(), moments_.end(), [](const Moment& moment) {
        return moment.record.call == HostCall::openForWriting;
      });
  ASSERT_NE(writerOpen, moments_.end());
  const std::string path = writerOpen->record.path;
  const Interference cases[] = {
      // While the scan has it open, the scan reads on in the file it opened.
      {"RemovedDuringTheScan", "remove", HostCall::readAt, 53},
      {"ReplacedDuringTheScan", "replace", HostCall::readAt, 75},
      {"RemovedBeforeTheRewrite", "remove", HostCall::openForWriting, 53},
      {"ReplacedBeforeTheRewrite", "replace", HostCall::openForWriting, 75},
  };
  for (const Interference& c : cases) {
    const auto first = std::find_if(
        moments_.begin(), moments_.end(), [&](const Moment& moment) {
          return moment.record.call == c.before && moment.record.path == path;
        });
    ASSERT_NE(first, moments_.end()) << c.name;
    const ProgramResult result =
        run({std::string(c.verb) + " " + callKind(c.before) + " " +
             std::to_string(first->kindIndex) + " " + inNextRun(path)});
    std::map<std::string, std::string> files = writerOpen->files;
    if (std::string(c.verb) == "remove") files.erase(path);
    EXPECT_TRUE(failedAt(result, *writerOpen, c.failure, files, false))
        << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ThroughTheKernel,
    ::testing::Values(ProgramCase{"Objrub", &testing::objrubUnderTest},
                      ProgramCase{"Modset", &testing::modsetUnderTest}),
    [](const ::testing::TestParamInfo<ProgramCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
