#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The tests' file system that fails on purpose (failing_file_system.cc),
// mounted over a directory of its own for as long as this object lives.
namespace pwb::testing {

// Why it cannot be mounted here: not built (no FUSE 3 headers), or no
// /dev/fuse; none when it can.
std::optional<std::string> failingMountUnavailable();

class FailingMount {
 public:
  // Throws std::runtime_error when it does not mount in time.
  FailingMount();
  ~FailingMount();
  FailingMount(const FailingMount&) = delete;
  FailingMount& operator=(const FailingMount&) = delete;

  // The directory behind it, which tests fill and read directly, and
  // where it is mounted.
  const std::string& backing() const { return backing_; }
  const std::string& mountPoint() const { return mountPoint_; }

  // One command of the file system's control file ("fail read 2 EIO").
  void tell(const std::string& command) const;
  // Its log of the calls since the last reset, a line each.
  std::string log() const;

  // The file system's process dies, as a mount that goes away: every call
  // on it fails from then on. mount() puts a fresh one in its place.
  void kill();
  void mount();

 private:
  void unmount();

  std::string directory_;
  std::string backing_;
  std::string mountPoint_;
  pid_t process_ = -1;
};

}  // namespace pwb::testing
