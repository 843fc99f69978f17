/*
 * Makes a small ext4 image, mounts it through a loop device and can fill it until no block is
 * left. The constructor goes through its steps in order and stops at the first that fails, leaving
 * its cause in `reason_` and `mounted_` false. The destructor unmounts only what was mounted, and
 * `fill` needs that mount.
 */
#include "tests/loop_ext4.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pwb::testing {
namespace {

// Runs a command line of the machine's tools, its output out of the way;
// true when it succeeded.
bool succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

LoopExt4::LoopExt4(const ScratchDirectory& scratch, Layout layout)
    : image_(scratch.file("disk.img")), mount_(scratch.file("mnt")) {
  if (::geteuid() != 0) {
    reason_ = "mounting a loop device needs root";
    return;
  }
  if (!succeeds("command -v mkfs.ext4") || !succeeds("command -v losetup")) {
    reason_ = "mkfs.ext4 or losetup is missing (e2fsprogs, mount)";
    return;
  }
  ::mkdir(mount_.c_str(), 0755);
  const std::string inodes =
      layout.inodeSize > 0 ? " -I " + std::to_string(layout.inodeSize) : "";
  // No journal is made and no blocks are held back (`-m 0`), so the little room there is goes to
  // files and `fill` can take it.
  if (!succeeds("truncate -s " + std::to_string(layout.megabytes) + "M '" +
                image_ + "'") ||
      !succeeds("mkfs.ext4 -q -F -b " + std::to_string(layout.blockSize) +
                inodes + " -m 0 -O ^has_journal '" + image_ + "'")) {
    reason_ = "mkfs.ext4 could not make the image";
    return;
  }
  if (!succeeds("mount -o loop '" + image_ + "' '" + mount_ + "'")) {
    reason_ = "no loop device could be mounted here";
    return;
  }
  mounted_ = true;
}

LoopExt4::~LoopExt4() {
  if (mounted_) (void)succeeds("umount '" + mount_ + "'");
}

void LoopExt4::fill() const {
  std::ofstream filler(path("FILLER"), std::ios::binary);
  const std::string block(1024, 'f');
  while (filler.write(block.data(), 1024)) filler.flush();
  ::sync();
  std::ofstream probe(path("PROBE"), std::ios::binary);
  probe << std::string(4096, 'p');
  probe.flush();
  probe.close();
  ::sync();
  struct stat st;
  if (::stat(path("PROBE").c_str(), &st) == 0) {
    // `st_blocks` counts allocated blocks, not the file's length, so 0 means that none of the
    // probe's 4096 bytes found room on the disk.
    EXPECT_EQ(st.st_blocks, 0) << "the disk is not full";
    std::remove(path("PROBE").c_str());
  }
}

}  // namespace pwb::testing
