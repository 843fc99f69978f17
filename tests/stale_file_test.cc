// Another process changes a makefile between its scan and its rewrite, on
// the real file system: the run must fail and write nothing into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/posix_host.h"
#include "objrub/objrub_run.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

// The POSIX host, with the report kept in memory and, just before a file
// whose name ends in `target` is opened for writing, a second process let
// loose on it; the run goes on once that process has finished.
class InterferingHost final : public Host {
 public:
  InterferingHost(std::vector<std::string> arguments, std::string target,
                  std::function<void()> interfere)
      : arguments_(std::move(arguments)),
        real_(0, nullptr),
        target_(std::move(target)),
        interfere_(std::move(interfere)) {}

  const std::string& output() const { return output_; }

  std::vector<std::string> arguments() const override { return arguments_; }
  std::optional<std::string> environment(const char*) const override { return {}; }
  HostError listDirectory(const std::string& path, const NameFilter& wanted,
                          std::vector<std::string>& names) override {
    return real_.listDirectory(path, wanted, names);
  }
  HostError openForReading(const std::string& path, FileHandle& handle) override {
    return real_.openForReading(path, handle);
  }
  HostError openForWriting(const std::string& path, FileHandle& handle) override {
    if (path.size() >= target_.size() &&
        path.compare(path.size() - target_.size(), target_.size(), target_) == 0)
      inAnotherProcess();
    return real_.openForWriting(path, handle);
  }
  HostError status(FileHandle handle, FileStatus& status) override {
    return real_.status(handle, status);
  }
  HostError read(FileHandle handle, char* buffer, std::size_t size,
                 std::size_t& delivered) override {
    return real_.read(handle, buffer, size, delivered);
  }
  HostError seek(FileHandle handle, std::int64_t offset) override {
    return real_.seek(handle, offset);
  }
  HostError write(FileHandle handle, const char* data, std::size_t size,
                  std::size_t& written) override {
    ++writes_;
    return real_.write(handle, data, size, written);
  }
  HostError close(FileHandle handle) override { return real_.close(handle); }
  HostError writeOutput(std::string_view bytes) override {
    output_.append(bytes);
    return HostError::none;
  }
  bool isTerminal(Stream) override { return false; }
  bool terminalSize(int&, int&) override { return false; }
  bool beginRawInput() override { return false; }
  void endRawInput() override {}
  void discardTypedAhead() override {}
  std::size_t readInput(char*, std::size_t, int) override { return 0; }
  void protectRun() override {}
  void setTerminalRestore(std::string_view) override {}

  int writes() const { return writes_; }

 private:
  void inAnotherProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
      interfere_();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::vector<std::string> arguments_;
  PosixHost real_;
  std::string target_;
  std::function<void()> interfere_;
  std::string output_;
  int writes_ = 0;
};

const std::string marker = "#$(OBJS)\r\n";
const std::string blank = "        \r\n";

struct Interference {
  const char* name;
  friend void PrintTo(const Interference& c, std::ostream* out) { *out << c.name; }
  // Done by the second process to dir/B.MAK.
  std::function<void(const std::string& b, const std::string& dir)> change;
  int failure;  // 0: the run must go on
  // What B.MAK holds afterwards; empty when it is gone or not a file.
  std::string bAfter;
};

class StaleFile : public ::testing::TestWithParam<Interference> {};

TEST_P(StaleFile, IsNeverWrittenFromStalePositions) {
  const Interference& c = GetParam();
  ScratchDirectory dir;
  dir.write("A.MAK", marker);
  dir.write("B.MAK", "x\r\n" + marker);
  dir.write("C.MAK", marker);
  dir.write("OTHER", "other\r\n" + marker);
  // Old times, so that a change is seen even where the clock that stamps
  // files moves in coarse steps.
  for (const char* name : {"A.MAK", "B.MAK", "C.MAK", "OTHER"})
    testing::setModificationTime(dir.file(name), 1000000);

  const std::string b = dir.file("B.MAK");
  InterferingHost host({dir.path()}, "/B.MAK", [&] { c.change(b, dir.path()); });
  const int exitCode = runObjrub(host);

  EXPECT_EQ(dir.read("A.MAK"), blank);  // rewritten before, and stays so
  if (c.failure == 0) {
    EXPECT_EQ(exitCode, 0) << host.output();
    EXPECT_EQ(dir.read("C.MAK"), blank);
  } else {
    EXPECT_EQ(exitCode, 255);
    char message[32];
    std::snprintf(message, sizeof message, "\r\nError %02d occurred", c.failure);
    EXPECT_NE(host.output().find(std::string("B.MAK              4") + message),
              std::string::npos)
        << host.output();
    EXPECT_EQ(dir.read("C.MAK"), marker);  // never opened
    EXPECT_EQ(host.writes(), 1);           // A.MAK's line only
  }
  struct stat st;
  if (c.bAfter.empty()) {
    EXPECT_TRUE(::lstat(b.c_str(), &st) != 0 || !S_ISREG(st.st_mode));
  } else {
    EXPECT_EQ(testing::readWholeFile(b), c.bAfter);
  }
  EXPECT_EQ(dir.read("OTHER"), "other\r\n" + marker);
}

void replaceBy(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + ".new";
  testing::writeWholeFile(fresh, bytes);
  ::rename(fresh.c_str(), path.c_str());
}

void overwrite(const std::string& path, const std::string& bytes) {
  // In place, the same file: no truncation, the inode stays.
  const int fd = ::open(path.c_str(), O_WRONLY);
  (void)!::pwrite(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StaleFile,
    ::testing::Values(
        Interference{"LeftAlone", [](const std::string&, const std::string&) {}, 0,
                     "x\r\n" + blank},
        Interference{"RewrittenInPlaceSameSize",
                     [](const std::string& b, const std::string&) {
                       overwrite(b, "#$(OBJS)\r\nx\r\n");
                     },
                     75, "#$(OBJS)\r\nx\r\n"},
        Interference{"Grown",
                     [](const std::string& b, const std::string&) {
                       testing::writeWholeFile(b, "xy\r\n" + marker);
                     },
                     75, "xy\r\n" + marker},
        Interference{"Truncated",
                     [](const std::string& b, const std::string&) { (void)!::truncate(b.c_str(), 3); },
                     75, "x\r\n"},
        Interference{"ReplacedByRename",
                     [](const std::string& b, const std::string&) {
                       replaceBy(b, "x\r\n" + marker);  // same bytes, another file
                     },
                     75, "x\r\n" + marker},
        Interference{"Removed",
                     [](const std::string& b, const std::string&) { ::unlink(b.c_str()); }, 53,
                     ""},
        Interference{"ReplacedByADirectory",
                     [](const std::string& b, const std::string&) {
                       ::unlink(b.c_str());
                       ::mkdir(b.c_str(), 0755);
                     },
                     75, ""},
        Interference{"ReplacedByALinkToAnotherFile",
                     [](const std::string& b, const std::string& dir) {
                       ::unlink(b.c_str());
                       (void)!::symlink((dir + "/OTHER").c_str(), b.c_str());
                     },
                     75, "other\r\n" + marker},
        Interference{"MadeReadOnly",
                     [](const std::string& b, const std::string&) { ::chmod(b.c_str(), 0444); },
                     75, "x\r\n" + marker}),
    [](const ::testing::TestParamInfo<Interference>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
