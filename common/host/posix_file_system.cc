#include "common/host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

namespace pwb {

namespace {

bool isMissingDirectoryOnPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// A descriptor below 3 is a standard stream's, even when that stream was
// closed when the run started: a project file must never take one, or the
// report would be written into it.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

void copyStatus(const struct stat& st, FileStatus& status) {
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.fileId = static_cast<std::uint64_t>(st.st_ino);
  status.size = static_cast<std::int64_t>(st.st_size);
#if defined(__APPLE__)
  const struct timespec& modified = st.st_mtimespec;
#else
  const struct timespec& modified = st.st_mtim;
#endif
  status.modifiedNanoseconds =
      static_cast<std::int64_t>(modified.tv_sec) * 1000000000 +
      modified.tv_nsec;
}

// The kind of file system `fd` is on; 0 where the system does not say.
unsigned long fileSystemKind(int fd) {
#if defined(__linux__)
  struct statfs fs;
  if (::fstatfs(fd, &fs) == 0) return static_cast<unsigned long>(fs.f_type);
#else
  (void)fd;
#endif
  return 0;
}

constexpr unsigned long fuseKind = 0x65735546;

// Whether a file system is one known to keep times too coarse to show a
// change made soon after another: FAT's two seconds, exFAT's ten
// milliseconds.
bool knownCoarseClock(unsigned long kind) {
  switch (kind) {
    case 0x4d44:      // FAT (msdos, vfat)
    case 0x2011BAB0:  // exFAT
      return true;
    default:
      return false;
  }
}

// Whether a file system is one known to time every change finely; of
// another, a time in whole milliseconds is taken as coarse (FAT, exFAT,
// and FUSE file systems that keep their times). Even these keep whole
// seconds on some file systems (ext4 made with 128-byte inodes, ext2 and
// ext3), which a time with no part of a second shows.
bool knownFineClock(unsigned long kind) {
  switch (kind) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x794C7630:  // overlayfs
      return true;
    default:
      return false;
  }
}

int descriptor(FileHandle handle) { return static_cast<int>(handle); }

// Holds the whole file for this writer until its descriptor is closed, as
// Windows' share modes hold a file open for writing: two runs on one file
// never write from what the other has changed since. A lock of the open
// file description, not of the process, so that a second descriptor of the
// same file (a read-back) cannot let it go. Where the file system keeps no
// locks the writer goes on without one.
HostError holdForWriting(int fd) {
#if defined(F_OFD_SETLK)
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return HostError::none;
#else
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return HostError::none;
#endif
  if (errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK)
    return HostError::busy;
  return HostError::none;
}

// Whether a write of `size` bytes at `offset` goes past the limit set on
// the size of the files this process writes.
bool pastFileSizeLimit(std::int64_t offset, std::size_t size) {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
         limit.rlim_cur != RLIM_INFINITY &&
         static_cast<std::uint64_t>(offset) + size > limit.rlim_cur;
}

}  // namespace

HostError hostErrorOf(int errorCode, const std::string* path) {
  switch (errorCode) {
    case 0:
      return HostError::none;
    case ENOENT:
      return path && isMissingDirectoryOnPath(*path) ? HostError::pathNotFound
                                                     : HostError::fileNotFound;
    case ENOTDIR:
    case ELOOP:
      return HostError::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return HostError::accessDenied;
    case EROFS:
      return HostError::readOnlyFileSystem;
    case ETXTBSY:
    case EBUSY:
      return HostError::busy;
    case EMFILE:
    case ENFILE:
      return HostError::tooManyOpenFiles;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return HostError::noSpace;
    case EFBIG:
      return HostError::fileTooLarge;
    case ENOMEM:
      return HostError::noMemory;
    case EIO:
      return HostError::ioError;
    case ENXIO:
    case ENODEV:
      return HostError::noDevice;
    case ENAMETOOLONG:
      return HostError::nameTooLong;
    default:
      return HostError::other;
  }
}

HostError PosixFileSystem::listDirectory(const std::string& path,
                                         const NameFilter& wanted,
                                         NameList& names, bool& found) {
  found = true;
  DIR* directory = ::opendir(path.c_str());
  if (!directory) {
    const int error = errno;
    // A directory that is not there holds no project: an empty list.
    if (error == ENOENT || error == ENOTDIR) {
      found = false;
      return HostError::none;
    }
    return hostErrorOf(error);
  }
  const int directoryFd = ::dirfd(directory);
  HostError result = HostError::none;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(directory);
    if (!entry) {
      if (errno != 0) result = hostErrorOf(errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (!wanted(name)) continue;
    bool regular = false;
#ifdef DT_REG
    if (entry->d_type == DT_REG) {
      regular = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
#endif
    {
      struct stat st;
      if (::fstatat(directoryFd, entry->d_name, &st, 0) == 0) {
        regular = S_ISREG(st.st_mode);
      } else if (errno == ENOMEM || errno == EIO) {
        // The run or the disk failing, not the entry.
        result = hostErrorOf(errno);
        break;
      }
      // Otherwise a link whose target cannot be reached (dangling, a loop,
      // a directory on the way that may not be entered) is simply no file:
      // only the directory itself can fail the listing.
    }
    if (regular) names.add(name);
  }
  ::closedir(directory);
  return result;
}

HostError PosixFileSystem::openRegularFile(const std::string& path, int flags,
                                           FileHandle& handle,
                                           FileStatus& status,
                                           bool forWriting) {
  // Non-blocking, so that a FIFO put in a file's place cannot hang the
  // run; regular files ignore the flag.
  const int fd = aboveStandardStreams(
      ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd < 0) return hostErrorOf(errno, &path);
  // A writer holds the file before it asks for the status that it checks:
  // a change made before shows in that status, none can follow it.
  HostError error = forWriting ? holdForWriting(fd) : HostError::none;
  struct stat st;
  if (error == HostError::none && ::fstat(fd, &st) != 0)
    error = hostErrorOf(errno);
  // The DOS read-only attribute is a file without any write bit; root is
  // refused like everyone else.
  if (error == HostError::none &&
      (!S_ISREG(st.st_mode) || (forWriting && (st.st_mode & 0222) == 0)))
    error = HostError::accessDenied;
  if (error != HostError::none) {
    ::close(fd);
    return error;
  }
  copyStatus(st, status);
  if (!lastDevice_.known || lastDevice_.device != status.device)
    lastDevice_ = {true, status.device, fileSystemKind(fd)};
  const unsigned long kind = lastDevice_.kind;
  status.coarseClock =
      status.modifiedNanoseconds % 1'000'000'000 == 0 ||
      knownCoarseClock(kind) ||
      (status.modifiedNanoseconds % 1'000'000 == 0 && !knownFineClock(kind));
  status.readsApart = kind == fuseKind;
  handle = fd;
  return HostError::none;
}

HostError PosixFileSystem::openForReading(const std::string& path,
                                          FileHandle& handle,
                                          FileStatus& status) {
  return openRegularFile(path, O_RDONLY, handle, status, false);
}

HostError PosixFileSystem::openForWriting(const std::string& path,
                                          FileHandle& handle,
                                          FileStatus& status) {
  return openRegularFile(path, O_RDWR, handle, status, true);
}

HostError PosixFileSystem::readAt(FileHandle handle, std::int64_t offset,
                                  char* buffer, std::size_t size,
                                  std::size_t& delivered) {
  delivered = 0;
  if (offset < 0) return hostErrorOf(EINVAL);
  for (;;) {
    const ssize_t n =
        ::pread(descriptor(handle), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      delivered = static_cast<std::size_t>(n);
      return HostError::none;
    }
    if (errno != EINTR) return hostErrorOf(errno);
  }
}

HostError PosixFileSystem::writeAt(FileHandle handle, std::int64_t offset,
                                   const char* data, std::size_t size,
                                   std::size_t& written) {
  written = 0;
  if (offset < 0) return hostErrorOf(EINVAL);
  if (size == 0) return HostError::none;
  for (;;) {
    const ssize_t n =
        ::pwrite(descriptor(handle), data, size, static_cast<off_t>(offset));
    if (n > 0) {
      // Fewer bytes than given is the disk or the size limit saying no
      // more: the rest is not tried again, and the limit is told by its
      // value, which the write went past.
      written = static_cast<std::size_t>(n);
      if (written < size && pastFileSizeLimit(offset, size))
        return HostError::fileTooLarge;
      return HostError::none;
    }
    if (n == 0) return HostError::noSpace;
    if (errno != EINTR) return hostErrorOf(errno);
  }
}

HostError PosixFileSystem::close(FileHandle handle) {
  // After an interrupted close the descriptor is gone on Linux; trying
  // again could close another file.
  if (::close(descriptor(handle)) != 0 && errno != EINTR)
    return hostErrorOf(errno);
  return HostError::none;
}

std::int64_t PosixFileSystem::storedUpTo(FileHandle handle,
                                         std::int64_t offset) {
#ifdef SEEK_HOLE
  // The descriptor's own offset is moved, but every read and write gives
  // its offset.
  const off_t hole =
      ::lseek(descriptor(handle), static_cast<off_t>(offset), SEEK_HOLE);
  if (hole >= 0) return static_cast<std::int64_t>(hole);
#else
  (void)handle;
#endif
  return offset;
}

}  // namespace pwb
