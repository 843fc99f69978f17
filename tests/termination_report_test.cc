// A run ended by a signal leaves its report: the report so far is written
// out before each file is opened for writing, and SIGTERM and SIGHUP write
// what is still held before the process ends, waiting about a second at
// most for a reader that has stopped reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected_report.h"
#include "tests/held_run.h"
#include "tests/one_page_pipe.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;
using namespace std::chrono_literals;

// Starts `argv` in `directory` with standard output to `output`.
pid_t start(const std::vector<std::string>& arguments,
            const std::string& directory, int output) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

// Not a wait status: the process was still there.
constexpr int stillRunning = -1;

// The process's wait status once it has ended; stillRunning when it is
// still there after `bound`, and it is then killed.
int waitForEnd(pid_t process, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (::waitpid(process, &status, WNOHANG) != process) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(process, SIGKILL);
      ::waitpid(process, &status, 0);
      return stillRunning;
    }
    std::this_thread::sleep_for(1ms);
  }
  return status;
}

// Waits until the process holds a file whose path ends in `name` open.
bool waitUntilOpen(pid_t process, const std::string& name) {
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(descriptors, ignored)) {
      const std::string target =
          std::filesystem::read_symlink(entry.path(), ignored).string();
      if (target.size() >= name.size() &&
          target.compare(target.size() - name.size(), name.size(), name) == 0)
        return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// A makefile to rewrite, one to pass over, and a gibibyte hole that takes
// long enough to scan for a signal to come then, before a last makefile.
struct SignalledProject {
  explicit SignalledProject(const std::string& program)
      : objrub(program == OBJRUB_PATH) {
    scratch.write("A.MAK", objrub ? "#$(OBJS)\r\n" : "DEBUG = 0\r\n");
    scratch.write("B.MAK", "B\r\n");
    scratch.write("HUGE.MAK", "H\r\n");
    std::filesystem::resize_file(scratch.file("HUGE.MAK"),
                                 std::uintmax_t{1} << 30);
    scratch.write("Z.MAK", objrub ? "#$(OBJS)\r\n" : "DEBUG = 0\r\n");
    command = {program};
    if (!objrub) command.emplace_back("/1");
    // The report up to the name of the file being scanned, and the part
    // of it that is out before A is opened for writing.
    named = objrub ? testing::objrubHeader("./*.MAK", 4) +
                         testing::zone("A.MAK") + testing::positionField(1)
                   : testing::modsetHeader("./", 4, 0) + testing::zone("A.MAK");
    soFar = objrub ? named + " - Updated\r\n" + testing::zone("B.MAK") +
                         "  none\r\n" + testing::zone("HUGE.MAK")
                   : named + testing::zone("UPDATED") + testing::zone("") +
                         "\r\n" + testing::modsetRow("B.MAK", "  n/c  ") +
                         testing::zone("HUGE.MAK");
  }

  std::string rewritten(const std::string& name) const {
    return name == "A.MAK" && objrub ? "        \r\n" : "DEBUG = 1\r\n";
  }
  std::string laidOut() const {
    return objrub ? "#$(OBJS)\r\n" : "DEBUG = 0\r\n";
  }

  bool objrub;
  ScratchDirectory scratch;
  std::vector<std::string> command;
  std::string named;
  std::string soFar;
};

struct SignalCase {
  const char* name;
  friend void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
  }
  std::string program;
  int signal;
};

class TerminationReport : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationReport, HoldsTheReportSoFar) {
  const SignalCase& signalCase = GetParam();
  const SignalledProject project(signalCase.program);
  const std::string log = project.scratch.file("report.log");
  const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t child = start(project.command, project.scratch.path(), output);
  ::close(output);
  ASSERT_TRUE(waitUntilOpen(child, "/HUGE.MAK"));
  ::kill(child, signalCase.signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), signalCase.signal);

  const std::string report = testing::readWholeFile(log);
  if (signalCase.signal == SIGKILL) {
    EXPECT_EQ(project.soFar.compare(0, report.size(), report), 0) << report;
    EXPECT_GE(report.size(), project.named.size()) << report;
  } else {
    EXPECT_EQ(report, project.soFar);
  }
  EXPECT_EQ(project.scratch.read("A.MAK"), project.rewritten("A.MAK"));
  EXPECT_EQ(project.scratch.read("Z.MAK"), project.laidOut());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationReport,
    ::testing::Values(SignalCase{"ObjrubTerm", OBJRUB_PATH, SIGTERM},
                      SignalCase{"ObjrubHangUp", OBJRUB_PATH, SIGHUP},
                      SignalCase{"ObjrubKill", OBJRUB_PATH, SIGKILL},
                      SignalCase{"ModsetTerm", MODSET_PATH, SIGTERM},
                      SignalCase{"ModsetHangUp", MODSET_PATH, SIGHUP},
                      SignalCase{"ModsetKill", MODSET_PATH, SIGKILL}),
    [](const ::testing::TestParamInfo<SignalCase>& param) {
      return std::string(param.param.name);
    });

// Standard output a pipe whose reader has stopped reading without closing
// it, the pipe filled by the test before the run so that the run's first
// write of its report either waits (full) or just fits (the room left is
// what goes out before A is opened for writing).
struct StallCase {
  std::string name;
  friend void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }
  std::string program;
  int signal;
  // The signal lands while the run waits to write its report, rather
  // than in its scan of HUGE.MAK with the pipe full behind that write.
  bool duringItsOwnWrite;
  // The reader reads again a moment after the signal, within its second,
  // rather than only once the process has gone.
  bool readerResumes;
  // The parent left the pipe non-blocking: the run waits in poll.
  bool nonBlocking = false;
};

class StalledReader : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledReader, NeitherKeepsTheSignalWaitingNorLosesWhatItCanTake) {
  const StallCase& c = GetParam();
  const SignalledProject project(c.program);
  testing::OnePagePipe pipe;
  ASSERT_GT(pipe.capacity(), project.named.size());
  const std::string filler =
      pipe.fill(c.duringItsOwnWrite ? pipe.capacity()
                                    : pipe.capacity() - project.named.size());
  if (c.nonBlocking) pipe.makeWriteEndNonBlocking();
  const pid_t child =
      start(project.command, project.scratch.path(), pipe.writeEnd());
  pipe.closeWriteEnd();

  if (c.duringItsOwnWrite) {
    ASSERT_TRUE(testing::waitUntilSleepingIn(
        child, {c.nonBlocking ? "poll" : "pipe_write"}));
  } else {
    ASSERT_TRUE(waitUntilOpen(child, "/HUGE.MAK"));
  }
  ::kill(child, c.signal);
  std::string output;
  int status = stillRunning;
  if (c.readerResumes) {
    std::this_thread::sleep_for(300ms);
    output = pipe.readToEnd(10s);
    status = waitForEnd(child);
  } else {
    status = waitForEnd(child);
    output = pipe.readToEnd(1s);
  }

  ASSERT_NE(status, stillRunning) << "still running 10 s after the signal";
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);
  // What the reader takes of what is held goes out; what a reader that
  // takes nothing more would get is given up.
  const std::string held = c.duringItsOwnWrite
                               ? project.named
                               : project.soFar.substr(project.named.size());
  const std::string before = c.duringItsOwnWrite ? "" : project.named;
  ASSERT_EQ(output.compare(0, filler.size(), filler), 0);
  EXPECT_EQ(output.substr(filler.size()),
            before + (c.readerResumes ? held : ""));
  EXPECT_EQ(project.scratch.read("A.MAK"), c.duringItsOwnWrite
                                               ? project.laidOut()
                                               : project.rewritten("A.MAK"));
  EXPECT_EQ(project.scratch.read("Z.MAK"), project.laidOut());
}

std::vector<StallCase> stallCases() {
  std::vector<StallCase> cases;
  for (const auto& [tool, program, signal] :
       {std::tuple{"Objrub", OBJRUB_PATH, SIGTERM},
        std::tuple{"Modset", MODSET_PATH, SIGHUP}}) {
    const std::string name = tool;
    cases.push_back(
        {name + "ResumesAfterItsOwnWrite", program, signal, true, true});
    cases.push_back(
        {name + "StalledInItsOwnWrite", program, signal, true, false});
    cases.push_back({name + "ResumesAfterItsWaitForRoom", program, signal, true,
                     true, true});
    cases.push_back(
        {name + "ResumesWhileItScans", program, signal, false, true});
    cases.push_back(
        {name + "StalledWhileItScans", program, signal, false, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, StalledReader,
                         ::testing::ValuesIn(stallCases()),
                         [](const ::testing::TestParamInfo<StallCase>& param) {
                           return param.param.name;
                         });

// Started with SIGHUP ignored, as `nohup` starts it, a run was asked to
// outlive its terminal: a hang-up neither ends it nor costs it its report.
TEST(HangUp, IgnoredFromTheStartStaysIgnored) {
  for (const bool objrub : {true, false}) {
    ScratchDirectory dir;
    dir.write("A.MAK", objrub ? "#$(OBJS)\r\n" : "DEBUG = 0\r\n");
    std::vector<std::string> command = {objrub ? OBJRUB_PATH : MODSET_PATH};
    if (!objrub) command.emplace_back("/1");
    testing::HeldRun run(dir.path(), command, {.hangUpIgnored = true});
    ASSERT_TRUE(run.waitUntilHeld());
    ::kill(run.process(), SIGHUP);
    std::this_thread::sleep_for(100ms);
    const testing::ProgramResult result = run.release();
    EXPECT_EQ(result.exitCode, 0) << (objrub ? "objrub" : "modset");
    EXPECT_EQ(result.output,
              objrub ? testing::objrubHeader("./*.MAK", 1) +
                           testing::zone("A.MAK") + testing::positionField(1) +
                           " - Updated\r\nok\r\n"
                     : testing::modsetHeader("./", 1, 0) +
                           testing::modsetRow("A.MAK", "UPDATED") + "ok\r\n");
    EXPECT_EQ(dir.read("A.MAK"), objrub ? "        \r\n" : "DEBUG = 1\r\n");
  }
}

}  // namespace
}  // namespace pwb
