/*
 * Records where the files of a directory have holes and finds a hole that a run has filled.
 * holesOf() is taken once before the run and once after it; storedHole() then matches the two by
 * file name and byte range and describes the first hole lost.
 */
#include "tests/surroundings/stored_blocks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/surroundings/project.h"

namespace pwb::testing::surroundings {

namespace {

std::vector<HoleSpan> holesOfFile(const std::string& path) {
  std::vector<HoleSpan> holes;
  // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW makes a symbolic link fail it;
  // both end with an empty list.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return holes;
  struct stat status;
  const off_t size =
      ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? status.st_size : 0;
  for (off_t at = 0; at < size;) {
    // The end of a file counts as a hole for SEEK_HOLE, hence the test against `size`. With data
    // to 2048, a hole to 6144 and data to 8192, the first round stores {2048, 6144} and the second
    // gets 8192 and stops.
    const off_t hole = ::lseek(fd, at, SEEK_HOLE);
    if (hole < 0 || hole >= size) break;
    off_t data = ::lseek(fd, hole, SEEK_DATA);
    if (data < 0) data = size;  // a hole up to the end
    if (data <= hole) break;    // no hole after all: nothing to go on from
    holes.push_back({hole, data});
    at = data;
  }
  ::close(fd);
  return holes;
}

}  // namespace

Holes holesOf(const std::string& directory) {
  Holes holes;
  DIR* listing = ::opendir(directory.c_str());
  if (!listing) return holes;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    holes[name] = holesOfFile(inDirectory(directory, name));
  }
  ::closedir(listing);
  return holes;
}

std::string storedHole(const Holes& before, const Holes& after,
                       const std::set<std::string>& changed) {
  for (const auto& [name, spans] : before) {
    if (changed.contains(name)) continue;
    const auto now = after.find(name);
    for (const HoleSpan& hole : spans) {
      // Still a hole: inside one hole of the file now. A file that is gone
      // is the outcome check's to judge.
      if (now == after.end()) break;
      // One span must cover the whole old hole: 1024 to 8192 keeps 2048 to 6144, while 2048 to
      // 3072 and 4096 to 6144 together do not.
      const bool kept = std::any_of(
          now->second.begin(), now->second.end(), [&](const HoleSpan& span) {
            return span.begin <= hole.begin && span.end >= hole.end;
          });
      if (!kept)
        return name + ": bytes " + std::to_string(hole.begin) + " to " +
               std::to_string(hole.end) +
               ", a hole before the run, are stored now (a rewrite wrote "
               "NULs of the file back)";
    }
  }
  return "";
}

}  // namespace pwb::testing::surroundings
