/*
 * Builds a 16 MiB ext4 image in a scratch directory, mounts it through a loop device and sets how
 * much room is left on it. make() goes step by step and stops with a reason at the first step that
 * fails. The object owns the scratch directory, which goes with it. A project is laid out in
 * freshDirectory() before fill() is called, since fill() takes what is free at that moment.
 */
#include "tests/surroundings/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pwb::testing::surroundings {

namespace {

bool succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

constexpr std::size_t blockSize = 1024;

}  // namespace

std::unique_ptr<SmallDisk> SmallDisk::make(DiskClock clock, std::string* why) {
  const auto refused = [&](const char* reason) {
    if (why) *why = reason;
    return nullptr;
  };
  if (::geteuid() != 0) return refused("mounting a disk image needs root");
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/pwb-small-disk-XXXXXX";
  if (!::mkdtemp(pattern.data())) return refused("no scratch directory");
  // From here on every early return destroys `disk`, which removes the scratch directory;
  // `mounted_` is still false then, so no umount is tried.
  std::unique_ptr<SmallDisk> disk(new SmallDisk(pattern));
  const std::string image = pattern + "/image";
  const std::string mount = pattern + "/disk";
  std::filesystem::create_directories(mount);
  const std::string inodes = clock == DiskClock::wholeSeconds ? " -I 128" : "";
  if (!succeeds("truncate -s 16M '" + image + "'"))
    return refused("no room for the image");
  // With no reserved blocks and no journal, more of the image is left for files.
  if (!succeeds("mkfs.ext4 -q -F -b 1024 -m 0" + inodes + " -O ^has_journal '" +
                image + "'"))
    return refused("mkfs.ext4 is missing or refused the image");
  if (!succeeds("mount -o loop '" + image + "' '" + mount + "'"))
    return refused("no loop device to mount the image on");
  disk->mounted_ = true;
  return disk;
}

SmallDisk::~SmallDisk() {
  // Unmounted first, so that the removal below finds the image and a bare mount point.
  if (mounted_) (void)succeeds("umount '" + place_ + "/disk'");
  std::error_code ignored;
  std::filesystem::remove_all(place_, ignored);
}

std::string SmallDisk::freshDirectory() {
  // The path is the same each time, so a directory handed out earlier is gone, and so is the
  // filler.
  empty();
  std::string directory = place_ + "/disk/run";
  std::filesystem::create_directories(directory);
  return directory;
}

void SmallDisk::fill(int freeBlocks) {
  const std::string filler = place_ + "/disk/FILLER";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot fill the small disk");
  const std::string block(blockSize, 'f');
  off_t size = 0;
  // Writes until one comes back short or fails, as on a full disk; `size` counts whole blocks
  // only. After 100 blocks with 3 to be free, 102400 - 3072 = 99328 bytes are kept.
  while (::write(fd, block.data(), block.size()) ==
         static_cast<ssize_t>(block.size()))
    size += static_cast<off_t>(block.size());
  // A block of the filler's own may go with the blocks cut off it.
  const off_t kept =
      std::max<off_t>(0, size - freeBlocks * static_cast<off_t>(blockSize));
  const bool cut = ::ftruncate(fd, kept) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!cut) throw std::runtime_error("cannot fill the small disk");
}

void SmallDisk::empty() {
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(place_ + "/disk", ignored))
    if (entry.path().filename() != "lost+found")
      std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace pwb::testing::surroundings
