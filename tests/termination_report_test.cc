// A run ended by a signal leaves its report: the report so far is written
// out before each file is opened for writing, and SIGTERM and SIGHUP write
// what is still held before the process ends.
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
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;
using namespace std::chrono_literals;

// Starts `argv` in `directory` with standard output to `log`.
pid_t start(const std::vector<std::string>& arguments,
            const std::string& directory, const std::string& log) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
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
  const bool objrub = signalCase.program == OBJRUB_PATH;
  ScratchDirectory scratch;
  scratch.write("A.MAK", objrub ? "#$(OBJS)\r\n" : "DEBUG = 0\r\n");
  scratch.write("B.MAK", "B\r\n");
  // A gibibyte hole takes long enough to scan for the signal to come then.
  scratch.write("HUGE.MAK", "H\r\n");
  std::filesystem::resize_file(scratch.file("HUGE.MAK"),
                               std::uintmax_t{1} << 30);
  scratch.write("Z.MAK", objrub ? "#$(OBJS)\r\n" : "DEBUG = 0\r\n");
  const std::string log = scratch.file("report.log");

  std::vector<std::string> command = {signalCase.program};
  if (!objrub) command.emplace_back("/1");
  const pid_t child = start(command, scratch.path(), log);
  ASSERT_TRUE(waitUntilOpen(child, "/HUGE.MAK"));
  ::kill(child, signalCase.signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), signalCase.signal);

  // The report up to the name of the file being scanned, and the part of
  // it that was out before A was opened for writing.
  const std::string named =
      objrub ? testing::objrubHeader("./*.MAK", 4) + testing::zone("A.MAK") +
                   testing::positionField(1)
             : testing::modsetHeader("./", 4, 0) + testing::zone("A.MAK");
  const std::string soFar =
      objrub ? named + " - Updated\r\n" + testing::zone("B.MAK") +
                   "  none\r\n" + testing::zone("HUGE.MAK")
             : named + testing::zone("UPDATED") + testing::zone("") + "\r\n" +
                   testing::modsetRow("B.MAK", "  n/c  ") +
                   testing::zone("HUGE.MAK");
  const std::string report = testing::readWholeFile(log);
  if (signalCase.signal == SIGKILL) {
    EXPECT_EQ(soFar.compare(0, report.size(), report), 0) << report;
    EXPECT_GE(report.size(), named.size()) << report;
  } else {
    EXPECT_EQ(report, soFar);
  }
  EXPECT_EQ(scratch.read("A.MAK"), objrub ? "        \r\n" : "DEBUG = 1\r\n");
  EXPECT_EQ(scratch.read("Z.MAK"), objrub ? "#$(OBJS)\r\n" : "DEBUG = 0\r\n");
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

}  // namespace
}  // namespace pwb
