// A run killed at any moment leaves every makefile either as it was or
// rewritten line by line: never a torn line, never another byte changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/fault_matrix.h"
#include "tests/program_runner.h"
#include "tests/reference_model.h"

namespace pwb {
namespace {

using testing::HandledFile;
using testing::ProgramUnderTest;
using testing::ScratchDirectory;

struct Program {
  const char* name;
  friend void PrintTo(const Program& p, std::ostream* out) { *out << p.name; }
  std::string path;
  std::vector<std::string> arguments;
  ProgramUnderTest (*files)(const ScratchDirectory&);
};

// Standard output goes to `log`, emptied first, so that a run killed
// before it opened the log leaves it empty.
pid_t startQuietly(const Program& program, const std::string& directory,
                   const std::string& log) {
  testing::writeWholeFile(log, "");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.path.c_str()));
  for (const std::string& argument : program.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int output = ::open(log.c_str(), O_WRONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

int waitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Many makefiles, each with markers between lines of other text.
ProgramUnderTest manyMakefiles(const ScratchDirectory& dir) {
  ProgramUnderTest files;
  std::mt19937 random(7);
  for (int f = 0; f < 150; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.MAK", f);
    std::string bytes;
    const int lines = 20 + static_cast<int>(random() % 400);
    for (int l = 0; l < lines; ++l) {
      if (random() % 12 == 0)
        bytes += "#$(OBJS)\r\n";
      else
        bytes += "OBJS_" + std::to_string(l) + " = " +
                 std::string(random() % 60, 'o') + ".obj\r\n";
    }
    HandledFile file{dir.file(name), bytes, {}, {}};
    file.rewritten = testing::referenceCleaned(bytes, &file.spans);
    files.handled.push_back(file);
  }
  // And one with more markers, one to a line or every other line, than
  // the places the cleaner holds: it finds the others again as it
  // rewrites.
  std::string crowded;
  for (int l = 0; l < 400000; ++l)
    crowded +=
        l % 5 == 4 ? "X = " + std::to_string(l) + "\r\n" : "#$(OBJS)\r\n";
  HandledFile file{dir.file("F150.MAK"), crowded, {}, {}};
  file.rewritten = testing::referenceCleaned(crowded, &file.spans);
  files.handled.push_back(file);
  return files;
}

// Many projects, each a makefile and a status file with one debug setting
// line to switch.
ProgramUnderTest manyProjects(const ScratchDirectory& dir) {
  ProgramUnderTest files;
  std::mt19937 random(5);
  const std::string statusLine0 = "    build: macro DEBUG \"0\"";
  const std::string statusLine1 = "    build: macro DEBUG \"1\"";
  for (int f = 0; f < 150; ++f) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d", f);
    const std::string filler(random() % 3000, 'p');
    const std::string makefile =
        "ORIGIN = PWB\r\nX = " + filler + "\r\nDEBUG = 0\r\nY\r\n";
    std::string statusFile = "[shared-]\r\n" + filler;
    statusFile += "\r\n" + statusLine0 + "\r\n";
    HandledFile mak{dir.file(std::string(name) + ".MAK"), makefile, {}, {}};
    mak.rewritten = testing::referenceSwitched(makefile, "DEBUG = 0",
                                               "DEBUG = 1", &mak.spans);
    HandledFile sts{dir.file(std::string(name) + ".STS"), statusFile, {}, {}};
    sts.rewritten = testing::referenceSwitched(statusFile, statusLine0,
                                               statusLine1, &sts.spans);
    files.handled.push_back(mak);
    files.handled.push_back(sts);
  }
  return files;
}

void layOut(const ProgramUnderTest& files) {
  for (const HandledFile& file : files.handled)
    testing::writeWholeFile(file.path, file.original);
}

std::map<std::string, std::string> readBack(const ProgramUnderTest& files) {
  std::map<std::string, std::string> bytes;
  for (const HandledFile& file : files.handled)
    bytes[file.path] = testing::readWholeFile(file.path);
  return bytes;
}

class CrashSafety : public ::testing::TestWithParam<Program> {};

TEST_P(CrashSafety, KilledAtRandomMomentsLeavesNoTornLine) {
  const Program& program = GetParam();
  ScratchDirectory dir;
  const ProgramUnderTest files = program.files(dir);

  // How long a whole run takes here, so that the kills fall across it.
  layOut(files);
  const std::string log = dir.file("report.log");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(waitFor(startQuietly(program, dir.path(), log)), 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  std::map<std::string, std::string> cleaned;
  for (const HandledFile& file : files.handled)
    cleaned[file.path] = file.rewritten;
  ASSERT_EQ(readBack(files), cleaned);
  const std::string wholeReport = testing::readWholeFile(log);
  const auto window =
      std::chrono::duration_cast<std::chrono::microseconds>(whole) * 5 / 4;

  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    layOut(files);
    const auto delay = std::chrono::microseconds(static_cast<long>(
        random() % static_cast<unsigned long>(window.count() + 1)));
    const pid_t child = startQuietly(program, dir.path(), log);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    waitFor(child);

    const auto now = readBack(files);
    EXPECT_TRUE(testing::isConsistentRewrite(files, now, false))
        << "killed after " << delay.count() << " us";
    // The report names every file before its rewrite starts.
    const std::string report = testing::readWholeFile(log);
    EXPECT_EQ(wholeReport.compare(0, report.size(), report), 0);
    for (const HandledFile& file : files.handled) {
      if (now.at(file.path) == file.original) continue;
      const std::string name = file.path.substr(file.path.rfind('/') + 1);
      EXPECT_NE(report.find(name), std::string::npos)
          << name << " rewritten, killed after " << delay.count() << " us";
    }

    // A second run finishes the job.
    ASSERT_EQ(waitFor(startQuietly(program, dir.path(), log)), 0);
    for (const HandledFile& file : files.handled)
      ASSERT_EQ(testing::readWholeFile(file.path), file.rewritten) << file.path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CrashSafety,
    ::testing::Values(Program{"Objrub", OBJRUB_PATH, {}, manyMakefiles},
                      Program{"Modset", MODSET_PATH, {"/1"}, manyProjects}),
    [](const ::testing::TestParamInfo<Program>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
