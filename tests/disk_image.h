#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// Disk images of the file systems PWB projects live on (FAT disks that
// emulators and old PCs boot from, exFAT cards and sticks, NTFS drives),
// made and mounted through FUSE as an ordinary user mounts them: no kernel
// module of the file system is needed.
namespace pwb::testing {

enum class ImageFormat { fat12, fat16, fat32, exfat, ntfs };

inline constexpr ImageFormat allImageFormats[] = {
    ImageFormat::fat12, ImageFormat::fat16, ImageFormat::fat32,
    ImageFormat::exfat, ImageFormat::ntfs};

// "FAT16", as the file system calls itself.
const char* imageFormatName(ImageFormat format);
// From "fat16" or "FAT16".
std::optional<ImageFormat> imageFormatNamed(std::string_view name);
bool isFat(ImageFormat format);
// The FUSE driver that mounts it ("fusefat").
const char* imageDriverName(ImageFormat format);

// Why an image of `format` cannot be made and mounted on this machine (no
// /dev/fuse, a program or a right missing); none when it can.
std::optional<std::string> imageUnavailable(ImageFormat format);

// An empty file system of `format` on an image file of `bytes`, mounted at
// mountPoint() from the constructor on; unmounted and removed with its
// image by the destructor, whatever happened in between. Images and mount
// points go under mountRoot(). Every mount and
// unmount is time-limited; a failure throws std::runtime_error saying what
// the tool said.
class DiskImage {
 public:
  // `options`: mount options beyond the driver's usual ones
  // ("permissions" for ntfs-3g).
  DiskImage(ImageFormat format, std::int64_t bytes, std::string options = "");
  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  ImageFormat format() const { return format_; }
  const std::string& imagePath() const { return image_; }
  const std::string& mountPoint() const { return mountPoint_; }
  bool mounted() const { return mounted_; }

  // Taking the disk out, so that its bytes can be changed as another system
  // would change them, and putting it back.
  void unmount();
  void mount();
  // The driver killed, as when it stopped answering: every call waiting on
  // it fails, and the mount is taken away.
  void abort();

 private:
  void makeFileSystem();
  // Waits until the mount point shows the mount, or its helper gave up.
  void awaitMount(const std::string& helper);

  ImageFormat format_;
  std::string options_;
  std::string directory_;
  std::string image_;
  std::string mountPoint_;
  std::string helperLog_;
  std::string loop_;   // exFAT's loop device while it may be in use
  pid_t helper_ = -1;  // the file system's process, where it stays ours
  bool mounted_ = false;
};

// Kills the driver of `image` when the guard lives longer than `seconds`.
// A driver caught in a loop holds whoever waits on it in a wait no signal
// ends, the test included: this ends it, and the test fails instead of
// hanging.
class StuckDriverGuard {
 public:
  StuckDriverGuard(DiskImage& image, double seconds);
  ~StuckDriverGuard();
  StuckDriverGuard(const StuckDriverGuard&) = delete;
  StuckDriverGuard& operator=(const StuckDriverGuard&) = delete;

  bool fired() const { return fired_; }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool over_ = false;
  bool fired_ = false;
  std::thread watch_;
};

// Whether something is mounted at `path` (as /proc/self/mountinfo says).
bool isMountPoint(const std::string& path);

// Where tests put images and mount points: $PWB_IMAGE_ROOT, else $TMPDIR,
// else /tmp.
std::string mountRoot();

// Unmounts `mountPoint` as its user would (fusermount3, fusermount, umount),
// and lazily where it stays busy; false when it is still mounted.
bool unmountFuse(const std::string& mountPoint);

}  // namespace pwb::testing
