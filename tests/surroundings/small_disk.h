#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A disk of the harness's own to put a project on and fill: an ext4 of
// 1 KiB blocks on a loop device, so that a sparse file's holes are as
// small as the layout makes them; or one whose inodes of 128 bytes keep
// whole seconds, as older mke2fs made small file systems (and ext2 and
// ext3 do). Made once for a harness process; making it needs root,
// mkfs.ext4 and a loop device.
namespace pwb::testing::surroundings {

enum class DiskClock { fine, wholeSeconds };

class SmallDisk {
 public:
  // None where the machine does not allow one, with the reason in `why`.
  static std::unique_ptr<SmallDisk> make(DiskClock clock = DiskClock::fine,
                                         std::string* why = nullptr);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // The largest project, in bytes, the disk takes.
  static constexpr std::int64_t projectRoom = std::int64_t{4} << 20;

  // A fresh, empty directory on the disk.
  std::string freshDirectory();
  // Takes every block but `freeBlocks`, beside what the disk holds now.
  void fill(int freeBlocks);
  // Everything on it removed again.
  void empty();

 private:
  explicit SmallDisk(std::string place) : place_(std::move(place)) {}

  std::string place_;  // holding the image and the mount point
  bool mounted_ = false;
};

}  // namespace pwb::testing::surroundings
