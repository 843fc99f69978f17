#pragma once

#include <string>

#include "tests/scratch_directory.h"

namespace pwb::testing {

// A small ext4 made for one test on an image in `scratch` and mounted on a
// loop device for the test's lifetime. Making it needs root, loop devices
// and mkfs.ext4: where one is missing, reason() says which.
class LoopExt4 {
 public:
  struct Layout {
    int blockSize = 1024;  // small, so that a sparse file's holes are too
    // 128 keeps whole seconds, as older mke2fs made small file systems; 0
    // is mkfs.ext4's own size, which keeps nanoseconds.
    int inodeSize = 0;
    int megabytes = 2;
  };

  LoopExt4(const ScratchDirectory& scratch, Layout layout);
  explicit LoopExt4(const ScratchDirectory& scratch)
      : LoopExt4(scratch, Layout{}) {}
  ~LoopExt4();
  LoopExt4(const LoopExt4&) = delete;
  LoopExt4& operator=(const LoopExt4&) = delete;

  const std::string& reason() const { return reason_; }
  std::string path(const std::string& name) const {
    return mount_ + "/" + name;
  }
  // Takes every block that is left, then makes sure none is.
  void fill() const;

 private:
  std::string image_;
  std::string mount_;
  std::string reason_;
  bool mounted_ = false;
};

}  // namespace pwb::testing
