/*
 * Carries out one described change twice over: on a file's bytes in memory, giving the contents to
 * expect, and on the file on disk. Both switch over the same kinds, so a new kind needs a case in
 * each. With no file to begin with, only a replacement creates one; the other kinds leave it
 * absent. Failed system calls on disk are not reported.
 */
#include "tests/surroundings/change.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/program_runner.h"

namespace pwb::testing::surroundings {

const char* changeKindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::append:
      return "appended to";
    case ChangeKind::truncate:
      return "truncated";
    case ChangeKind::replace:
      return "replaced";
    case ChangeKind::remove:
      return "removed";
    case ChangeKind::inPlace:
      return "rewritten in place, its time put back,";
  }
  return "?";
}

std::optional<std::string> applyChange(
    const Change& change, const std::optional<std::string>& bytes) {
  switch (change.kind) {
    case ChangeKind::append:
      if (!bytes) return bytes;
      return *bytes + change.bytes;
    case ChangeKind::truncate: {
      if (!bytes) return bytes;
      std::string cut = *bytes;
      // A length past the end pads with NULs, as truncate does on disk: "abc" cut to 5 becomes
      // "abc" and two NULs.
      cut.resize(change.length, '\0');
      return cut;
    }
    case ChangeKind::replace:
      return change.bytes;
    case ChangeKind::remove:
      return std::nullopt;
    case ChangeKind::inPlace: {
      // The range must lie within the file: 3 bytes at offset 8 of a 10-byte file need 11, so the
      // bytes come back unchanged.
      if (!bytes || bytes->size() < change.offset + change.bytes.size())
        return bytes;
      std::string changed = *bytes;
      changed.replace(change.offset, change.bytes.size(), change.bytes);
      return changed;
    }
  }
  return bytes;
}

void performChange(const Change& change, const std::string& directory) {
  const std::string path = directory + "/" + change.name;
  switch (change.kind) {
    case ChangeKind::append: {
      // With O_APPEND the write lands at the end as it is then, even if the tool has just grown
      // the file.
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) return;
      (void)!::write(fd, change.bytes.data(), change.bytes.size());
      ::close(fd);
      return;
    }
    case ChangeKind::truncate:
      (void)!::truncate(path.c_str(), static_cast<off_t>(change.length));
      return;
    case ChangeKind::replace: {
      // Hidden, so that no tool lists it while it is being written.
      const std::string fresh = directory + "/.replacement~";
      writeWholeFile(fresh, change.bytes);
      ::rename(fresh.c_str(), path.c_str());
      return;
    }
    case ChangeKind::remove:
      ::unlink(path.c_str());
      return;
    case ChangeKind::inPlace: {
      struct stat before;
      // Taken before the write, which would itself move the modification time.
      if (::stat(path.c_str(), &before) != 0) return;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      (void)!::pwrite(fd, change.bytes.data(), change.bytes.size(),
                      static_cast<off_t>(change.offset));
      ::close(fd);
      // utimensat expects the access time first, then the modification time; the status change
      // time still moves.
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      return;
    }
  }
}

}  // namespace pwb::testing::surroundings
