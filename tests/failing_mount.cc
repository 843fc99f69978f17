/*
 * Runs the failing file system as a child process over a scratch directory and talks to it through
 * one control file inside the mount. The constructor makes the directory, then mount() starts the
 * process and waits until the mount point is live. While process_ is above zero there is a child
 * to wait for. tell() and log() go through the mount itself, so they need it live. kill() ends
 * only the process, and the next mount() first unmounts what is left of the old one.
 */
#include "tests/failing_mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "tests/disk_image.h"
#include "tests/program_runner.h"
#include "tests/timed_command.h"

namespace pwb::testing {

namespace {

constexpr double mountSeconds = 20;

std::string controlFile(const std::string& mountPoint) {
  return mountPoint + "/.failing";
}

}  // namespace

std::optional<std::string> failingMountUnavailable() {
  if (std::string(FAILING_FILE_SYSTEM_PATH).empty())
    return std::string(
        "the failing file system is not built: CMake found no FUSE 3 "
        "(Debian package libfuse3-dev; scripts/install-test-deps.sh "
        "installs it)");
  struct stat st;
  if (::stat("/dev/fuse", &st) != 0 || !S_ISCHR(st.st_mode))
    return std::string("this machine has no /dev/fuse");
  if (::geteuid() != 0 && !findProgram("fusermount3"))
    return std::string(
        "no fusermount3 to mount as an ordinary user (Debian package fuse3)");
  return std::nullopt;
}

FailingMount::FailingMount() {
  if (const auto why = failingMountUnavailable())
    throw std::runtime_error(*why);
  std::string name = mountRoot() + "/pwb-failing-XXXXXX";
  // mkdtemp writes the chosen name over the X's in this same buffer, so the string is the real
  // path only after the call.
  if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  directory_ = name;
  backing_ = directory_ + "/backing";
  mountPoint_ = directory_ + "/mount";
  ::mkdir(backing_.c_str(), 0755);
  ::mkdir(mountPoint_.c_str(), 0755);
  // A constructor that throws gets no destructor call, so the directory made above has to be
  // removed here.
  try {
    mount();
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    throw;
  }
}

FailingMount::~FailingMount() {
  unmount();
  // With the mount still in place, removing the tree would reach through it, so the directory is
  // then left alone.
  if (!isMountPoint(mountPoint_)) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void FailingMount::mount() {
  unmount();
  const std::string logPath = directory_ + "/process.log";
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // In the foreground and one call at a time, so that the calls come in
  // the order the program makes them.
  process_ = startProgram(
      {FAILING_FILE_SYSTEM_PATH, backing_, mountPoint_, "-f", "-s"}, log, true);
  ::close(log);
  // 20 seconds times 500 gives 10,000 rounds, each sleeping 2 ms.
  for (int waited = 0; waited < static_cast<int>(mountSeconds * 500);
       ++waited) {
    if (isMountPoint(mountPoint_)) return;
    // A process that has already ended will never mount, so the wait stops early.
    if (::waitpid(process_, nullptr, WNOHANG) == process_) break;
    ::usleep(2000);
  }
  awaitEnd(process_, 0);
  process_ = -1;
  throw std::runtime_error("the failing file system did not mount: " +
                           readWholeFile(logPath));
}

void FailingMount::unmount() {
  unmountFuse(mountPoint_);
  if (process_ > 0) awaitEnd(process_, mountSeconds);
  process_ = -1;
}

void FailingMount::kill() {
  // With no child process_ is -1, and ::kill on -1 would signal every process this user may
  // signal.
  if (process_ <= 0) return;
  ::kill(process_, SIGKILL);
  awaitEnd(process_, mountSeconds);
  process_ = -1;
}

void FailingMount::tell(const std::string& command) const {
  const int fd = ::open(controlFile(mountPoint_).c_str(), O_WRONLY);
  // A command counts as told only when one write takes all of it.
  const bool told = fd >= 0 && ::write(fd, command.data(), command.size()) ==
                                   static_cast<ssize_t>(command.size());
  if (fd >= 0) ::close(fd);
  if (!told) throw std::runtime_error("cannot tell the file system " + command);
}

std::string FailingMount::log() const {
  return readWholeFile(controlFile(mountPoint_));
}

}  // namespace pwb::testing
