// Another process changes a makefile between its scan and its rewrite, on
// the real file system: the run must fail and write nothing into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "common/host/posix_file_system.h"
#include "modset/modset_run.h"
#include "objrub/objrub_run.h"
#include "tests/fake_host.h"
#include "tests/interfering_file_system.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::InterferingFileSystem;
using testing::ScratchDirectory;

// A tool, and the line it finds and rewrites in each makefile.
struct Tool {
  const char* name;
  friend void PrintTo(const Tool& t, std::ostream* out) { *out << t.name; }
  int (*run)(FileSystem&, Console&);
  std::vector<std::string> switches;
  std::string line;       // with its line end
  std::string rewritten;  // what the tool makes of it
  std::string before;     // B.MAK's part of the report before it fails
};

const Tool objrubTool{"Objrub",       runObjrub,      {},
                      "#$(OBJS)\r\n", "        \r\n", "B.MAK              4"};
const Tool modsetTool{"Modset",        runModset,       {"/1"},
                      "DEBUG = 0\r\n", "DEBUG = 1\r\n", "B.MAK         "};

const std::string someLine = "#$(OBJS)\r\n";

struct Interference {
  const char* name;
  friend void PrintTo(const Interference& c, std::ostream* out) {
    *out << c.name;
  }
  // Done by the second process to dir/B.MAK.
  std::function<void(const std::string& b, const std::string& dir)> change;
  int failure;  // 0: the run must go on
  // What B.MAK holds afterwards, from what it held; empty when it is gone
  // or no file.
  std::function<std::string(const std::string& before)> bAfter;
  // What the scratch file system must hold for the change to be made.
  enum class Needs {
    nothing,
    links,
    readOnly,
    coarseClock
  } needs = Needs::nothing;
};

class StaleFile
    : public ::testing::TestWithParam<std::tuple<Tool, Interference>> {};

TEST_P(StaleFile, IsNeverWrittenFromStalePositions) {
  const Tool& tool = std::get<0>(GetParam());
  const Interference& c = std::get<1>(GetParam());
  if (c.needs == Interference::Needs::links &&
      !testing::scratchFileSystem().noSpecialFiles.empty())
    GTEST_SKIP() << testing::scratchFileSystem().noSpecialFiles;
  ScratchDirectory dir;
  dir.write("A.MAK", tool.line);
  const std::string bBefore = "x\r\n" + tool.line;
  dir.write("B.MAK", bBefore);
  dir.write("C.MAK", tool.line);
  dir.write("OTHER", "other\r\n" + someLine);
  // Old times, so that a change is seen even where the clock that stamps
  // files moves in coarse steps; ones FAT can hold, from 1980 on in steps
  // of two seconds.
  for (const char* name : {"A.MAK", "B.MAK", "C.MAK", "OTHER"})
    testing::setModificationTime(dir.file(name), 946684800);
  if (c.needs == Interference::Needs::readOnly) {
    // Whether the change can be made here: on a scratch file.
    dir.write("PROBE", "x");
    if (const std::string why = testing::makeReadOnly({dir.file("PROBE")});
        !why.empty())
      GTEST_SKIP() << why;
  }

  const std::string b = dir.file("B.MAK");
  if (c.needs == Interference::Needs::coarseClock) {
    // Where the file system times every change finely, a change whose time
    // is put back is one made on purpose: the host vouches for its clock,
    // and nothing reads the lines again.
    PosixFileSystem real;
    FileHandle handle = -1;
    FileStatus status;
    ASSERT_EQ(real.openForReading(b, handle, status), HostError::none);
    real.close(handle);
    if (!status.coarseClock)
      GTEST_SKIP() << "this file system's clock shows every change";
  }
  std::vector<std::string> arguments = tool.switches;
  arguments.push_back(dir.path());
  InterferingFileSystem files("/B.MAK", [&] { c.change(b, dir.path()); });
  // Only the console is faked: the report is kept in memory.
  testing::FakeHost console;
  console.setArguments(arguments);
  const int exitCode = tool.run(files, console);

  EXPECT_EQ(dir.read("A.MAK"),
            tool.rewritten);  // rewritten before, and stays so
  if (c.failure == 0) {
    EXPECT_EQ(exitCode, 0) << console.output();
    EXPECT_EQ(dir.read("B.MAK"), "x\r\n" + tool.rewritten);
    EXPECT_EQ(dir.read("C.MAK"), tool.rewritten);
  } else {
    EXPECT_EQ(exitCode, 255);
    char message[32];
    std::snprintf(message, sizeof message, "\r\nError %02d occurred",
                  c.failure);
    EXPECT_NE(console.output().find(tool.before + message), std::string::npos)
        << console.output();
    EXPECT_EQ(dir.read("C.MAK"), tool.line);  // never opened
    EXPECT_EQ(files.writes(), 1);             // A.MAK's line only
    struct stat st;
    const std::string bAfter = c.bAfter(bBefore);
    if (bAfter.empty()) {
      EXPECT_TRUE(::lstat(b.c_str(), &st) != 0 || !S_ISREG(st.st_mode));
    } else {
      EXPECT_EQ(testing::readWholeFile(b), bAfter);
    }
  }
  EXPECT_EQ(dir.read("OTHER"), "other\r\n" + someLine);
}

void replaceBy(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + ".new";
  testing::writeWholeFile(fresh, bytes);
  ::rename(fresh.c_str(), path.c_str());
}

std::string reversed(std::string bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

void reverseInPlace(const std::string& path) {
  // The same file and size, other bytes: no truncation, the inode stays.
  const std::string bytes = reversed(testing::readWholeFile(path));
  const int fd = ::open(path.c_str(), O_WRONLY);
  (void)!::pwrite(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
}

void reverseInPlaceKeepingTheTime(const std::string& path) {
  // As a clock that moves in steps of seconds stamps a change made within
  // the step the file was last written in (FAT's two seconds): nothing in
  // the file's status shows it, only its bytes do.
  struct stat before;
  ::stat(path.c_str(), &before);
  reverseInPlace(path);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

auto is(const std::string& bytes) {
  return [bytes](const std::string&) { return bytes; };
}
auto asItWas = [](const std::string& before) { return before; };

INSTANTIATE_TEST_SUITE_P(
    Changes, StaleFile,
    ::testing::Combine(
        ::testing::Values(objrubTool, modsetTool),
        ::testing::Values(
            Interference{"LeftAlone",
                         [](const std::string&, const std::string&) {}, 0,
                         asItWas},
            Interference{"RewrittenInPlaceSameSize",
                         [](const std::string& b, const std::string&) {
                           reverseInPlace(b);
                         },
                         75, reversed},
            Interference{"RewrittenInPlaceWithinOneTimeStep",
                         [](const std::string& b, const std::string&) {
                           reverseInPlaceKeepingTheTime(b);
                         },
                         75, reversed, Interference::Needs::coarseClock},
            Interference{"Grown",
                         [](const std::string& b, const std::string&) {
                           testing::writeWholeFile(b, "xyz\r\n" + someLine);
                         },
                         75, is("xyz\r\n" + someLine)},
            Interference{"Truncated",
                         [](const std::string& b, const std::string&) {
                           (void)!::truncate(b.c_str(), 3);
                         },
                         75, is("x\r\n")},
            Interference{"ReplacedByRename",
                         [](const std::string& b, const std::string&) {
                           replaceBy(
                               b,
                               "x\r\n" + someLine);  // same bytes, another file
                         },
                         75, is("x\r\n" + someLine)},
            Interference{"Removed",
                         [](const std::string& b, const std::string&) {
                           ::unlink(b.c_str());
                         },
                         53, is("")},
            Interference{"ReplacedByADirectory",
                         [](const std::string& b, const std::string&) {
                           ::unlink(b.c_str());
                           ::mkdir(b.c_str(), 0755);
                         },
                         75, is("")},
            Interference{
                "ReplacedByALinkToAnotherFile",
                [](const std::string& b, const std::string& dir) {
                  ::unlink(b.c_str());
                  (void)!::symlink((dir + "/OTHER").c_str(), b.c_str());
                },
                75, is("other\r\n" + someLine), Interference::Needs::links},
            Interference{"MadeReadOnly",
                         [](const std::string& b, const std::string&) {
                           testing::makeReadOnly({b});
                         },
                         75, asItWas, Interference::Needs::readOnly})),
    [](const ::testing::TestParamInfo<std::tuple<Tool, Interference>>& param) {
      return std::string(std::get<0>(param.param).name) +
             std::get<1>(param.param).name;
    });

}  // namespace
}  // namespace pwb
