// The stale file's table on the real file system: the makefile is changed
// by a second process, on the machine's own file system and, in the
// end-to-end tests on disk images, on each of theirs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/host/posix_file_system.h"
#include "tests/fake_host.h"
#include "tests/interfering_file_system.h"
#include "tests/program_runner.h"
#include "tests/stale_file_cases.h"

namespace pwb::testing {
namespace {

// Made on the file's path, in the second process.
class ProcessOnTheFile final : public OtherProgram {
 public:
  explicit ProcessOnTheFile(std::string path) : path_(std::move(path)) {}

  std::string bytes() const override { return readWholeFile(path_); }
  void rewriteInPlace(const std::string& bytes) override {
    if (bytes.size() != readWholeFile(path_).size()) {
      writeWholeFile(path_, bytes);
      return;
    }
    // Of the same size: no truncation, the inode and its blocks stay.
    const int fd = ::open(path_.c_str(), O_WRONLY);
    (void)!::pwrite(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
  }
  void rewriteInPlaceKeepingTheTime(const std::string& bytes) override {
    struct stat before;
    ::stat(path_.c_str(), &before);
    rewriteInPlace(bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
  }
  void truncate(std::int64_t size) override {
    (void)!::truncate(path_.c_str(), size);
  }
  void replaceByRename(const std::string& bytes) override {
    const std::string fresh = path_ + ".new";
    writeWholeFile(fresh, bytes);
    ::rename(fresh.c_str(), path_.c_str());
  }
  void remove() override { ::unlink(path_.c_str()); }
  void replaceByADirectory() override {
    ::unlink(path_.c_str());
    ::mkdir(path_.c_str(), 0755);
  }
  void replaceByALinkTo(const std::string& name) override {
    ::unlink(path_.c_str());
    const std::string target =
        path_.substr(0, path_.find_last_of('/') + 1) + name;
    (void)!::symlink(target.c_str(), path_.c_str());
  }
  void makeReadOnly() override { testing::makeReadOnly({path_}); }

 private:
  std::string path_;
};

class ProjectOnTheFileSystem final : public StaleProject {
 public:
  explicit ProjectOnTheFileSystem(const StaleFiles& files) {
    // Old times, so that a change is seen even where the clock that stamps
    // files moves in coarse steps; ones FAT can hold, from 1980 on in steps
    // of two seconds.
    for (const auto& [name, bytes] : files) {
      dir_.write(name, bytes);
      setModificationTime(dir_.file(name), 946684800);
    }
  }

  std::string cannotMake(ChangeNeeds needs) override {
    switch (needs) {
      case ChangeNeeds::nothing:
        return "";
      case ChangeNeeds::links:
        return scratchFileSystem().noSpecialFiles;
      case ChangeNeeds::readOnly:
        // Whether the change can be made here: on a scratch file.
        dir_.write("PROBE", "x");
        return testing::makeReadOnly({dir_.file("PROBE")});
      case ChangeNeeds::coarseClock: {
        // Where the file system times every change finely, a change whose
        // time is put back is one made on purpose: the host vouches for
        // its clock, and nothing reads the lines again.
        PosixFileSystem real;
        FileHandle handle = -1;
        FileStatus status;
        if (real.openForReading(dir_.file("B.MAK"), handle, status) !=
            HostError::none)
          return "B.MAK cannot be opened";
        real.close(handle);
        return status.coarseClock ? ""
                                  : "this file system's clock shows every "
                                    "change";
      }
    }
    return "";
  }

  int run(const StaleTool& tool,
          const std::function<void(OtherProgram&)>& change) override {
    std::vector<std::string> arguments = tool.switches;
    arguments.push_back(dir_.path());
    const std::string b = dir_.file("B.MAK");
    files_ = std::make_unique<InterferingFileSystem>("/B.MAK", [&] {
      ProcessOnTheFile other(b);
      change(other);
    });
    // Only the console is faked: the report is kept in memory.
    console_.setArguments(arguments);
    return tool.run(*files_, console_);
  }

  std::string output() const override { return console_.output(); }
  std::optional<std::string> read(const std::string& name) const override {
    struct stat st;
    if (::stat(dir_.file(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
    return dir_.read(name);
  }
  int writesToTheChangedFile() const override {
    return files_->writesToTarget();
  }
  int openHandles() const override { return 0; }

 private:
  ScratchDirectory dir_;
  std::unique_ptr<InterferingFileSystem> files_;
  FakeHost console_;
};

const StaleHost fileSystem{
    "FileSystem", [](const StaleFiles& files, ChangeNeeds) {
      return std::make_unique<ProjectOnTheFileSystem>(files);
    }};

INSTANTIATE_TEST_SUITE_P(
    OnTheFileSystem, StaleFile,
    ::testing::Combine(::testing::Values(&fileSystem),
                       ::testing::ValuesIn(staleTools()),
                       ::testing::ValuesIn(staleChanges())),
    staleCaseName);

}  // namespace
}  // namespace pwb::testing
