// Two runs of the tools on one file at once: objrub blanking the markers of
// a block whose DEBUG line modset switches. The first to rewrite the file
// holds it until it closes it; the other, finding it held, ends with 70 as
// for a file in use and writes nothing. A change of one run is never lost
// to the other: objrub's combined write puts back the bytes between its
// lines as it read them, which would undo a DEBUG line switched meanwhile.
// The holder's write is held back by strace, so that the other run comes
// while it is under way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;
using namespace std::chrono_literals;

const std::string marker = "#$(OBJS)\r\n";
const std::string blank = "        \r\n";
const std::string before = marker + "DEBUG = 0\r\n" + marker + marker;

// Why strace cannot hold a write back here, or empty.
std::string straceMissing() {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
    return "strace is missing, or may not trace here";
  return "";
}

// The process strace started to run `program`, once it runs it: strace
// may start others of its own first, to learn what the system lets it do.
// Under an emulator the program is an argument of the emulator's.
pid_t tracedChild(pid_t strace, const std::string& program) {
  const std::string name = std::filesystem::path(program).filename();
  const std::string children = "/proc/" + std::to_string(strace) + "/task/" +
                               std::to_string(strace) + "/children";
  for (int i = 0; i < 5000; ++i) {
    std::ifstream in(children);
    for (pid_t child = 0; in >> child;) {
      std::ifstream commandLine("/proc/" + std::to_string(child) + "/cmdline");
      std::vector<std::string> arguments;
      for (std::string argument; std::getline(commandLine, argument, '\0');)
        arguments.push_back(std::filesystem::path(argument).filename());
      // A child strace forks for itself runs strace's own command line.
      if (arguments.empty() || arguments.front() == "strace") continue;
      if (std::find(arguments.begin(), arguments.end(), name) !=
          arguments.end())
        return child;
    }
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

// Whether `process` holds `path` open.
bool holdsOpen(pid_t process, const std::string& path) {
  std::error_code ignored;
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  for (const auto& entry :
       std::filesystem::directory_iterator(descriptors, ignored))
    if (std::filesystem::read_symlink(entry.path(), ignored) == path)
      return true;
  return false;
}

struct Order {
  const char* name;
  friend void PrintTo(const Order& o, std::ostream* out) { *out << o.name; }
  bool objrubFirst;  // objrub's write is held back, modset comes meanwhile
};

class TwoRuns : public ::testing::TestWithParam<Order> {};

TEST_P(TwoRuns, NeverLoseEachOthersChange) {
  if (const std::string why = straceMissing(); !why.empty())
    GTEST_SKIP() << why;
  ScratchDirectory dir;
  dir.makeDirectory("proj");
  dir.write("proj/A.MAK", before);
  const std::string file = std::filesystem::canonical(dir.file("proj/A.MAK"));
  const bool objrubFirst = GetParam().objrubFirst;
  const std::vector<std::string> objrub = {OBJRUB_PATH, "proj"};
  const std::vector<std::string> modset = {MODSET_PATH, "/1", "proj"};
  const std::vector<std::string>& first = objrubFirst ? objrub : modset;
  const std::vector<std::string>& second = objrubFirst ? modset : objrub;

  // The first run under strace, each of its writes held back a second and
  // a half.
  const std::string firstOutput = dir.file("first.out");
  const pid_t strace = ::fork();
  if (strace == 0) {
    std::vector<std::string> command = {"strace",
                                        "-f",
                                        "-qq",
                                        "-o",
                                        "/dev/null",
                                        "-e",
                                        "trace=pwrite64",
                                        "-e",
                                        "inject=pwrite64:delay_enter=1500000"};
    command.insert(command.end(), first.begin(), first.end());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    const int out = ::creat(firstOutput.c_str(), 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execvp("strace", argv.data());
    ::_exit(127);
  }
  const pid_t holder = tracedChild(strace, first[0]);
  ASSERT_GT(holder, 0);
  bool opened = false;
  for (int i = 0; i < 10000 && !opened; ++i) {
    opened = holdsOpen(holder, file);
    if (!opened) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(opened) << "the first run never opened the file";
  // Its writer is open from here on; a moment later it is in its write.
  std::this_thread::sleep_for(300ms);

  const testing::ProgramResult other = testing::runProgramIn(
      dir.path(), second[0], {second.begin() + 1, second.end()});
  int status = 0;
  ::waitpid(strace, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << testing::readWholeFile(firstOutput);

  // The second run met a file in use: 70, nothing written, its report up
  // to the file's name (and objrub's positions).
  EXPECT_EQ(other.exitCode, 255);
  const std::string program = objrubFirst ? "modset" : "objrub";
  testing::expectFailureReport(
      other.output,
      objrubFirst
          ? testing::modsetHeader("proj/", 1, 0) + testing::zone("A.MAK")
          : testing::objrubHeader("proj/*.MAK", 1) + testing::zone("A.MAK") +
                testing::positionField(1) + testing::positionField(0x16) +
                testing::positionField(0x20),
      70, objrubFirst ? "MODSET" : "OBJRUB");
  EXPECT_EQ(other.errors, program +
                              ": proj/A.MAK: cannot open for writing: the "
                              "file is in use or locked (error 70)\n");
  // The first run's change alone, whole.
  EXPECT_EQ(dir.read("proj/A.MAK"),
            objrubFirst ? blank + "DEBUG = 0\r\n" + blank + blank
                        : marker + "DEBUG = 1\r\n" + marker + marker);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoRuns,
                         ::testing::Values(Order{"ObjrubFirst", true},
                                           Order{"ModsetFirst", false}),
                         [](const ::testing::TestParamInfo<Order>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace pwb
