// A file system that fails on purpose: it passes every call through to a
// directory of the real file system and, as told, fails the Nth call of a
// kind with a chosen error, answers a read or a write short, delays a
// call, removes or replaces a file just before a call, or fails calls at
// random, or from some call on answers everything as a mount that is gone.
//
//   failing_file_system BACKING MOUNT_POINT [FUSE options]
//
// It is told what to do, and tells what it was asked, through the file
// /.failing at the root of the mount, which no listing shows: each write to
// it is one command; reading it gives one line for each call since the
// last reset ("open_read /proj/A.MAK 0 0 -> 0").
//
//   reset                        forget the rules, the counts and the log
//   fail KIND N ERRNO [PART]     the Nth (from 0) call of KIND fails
//   short KIND N BYTES [PART]    the Nth read or write moves only BYTES
//   delay KIND N MS [PART]       the Nth call waits MS milliseconds first
//   remove KIND N PATH           PATH is removed just before the Nth call
//   replace KIND N PATH          PATH is replaced by a copy just before it
//   random KIND PERMILLE SEED ERRNO...   each call fails at random
//   gone KIND N                  from the Nth call on, every call fails
//                                with ENOTCONN, as when the mount is lost
//
// KIND is getattr, readlink, opendir, readdir, open_read (an open for
// reading only), open_write (any other open), create, read, write, flush
// (a close), release, fsync, truncate, unlink, rename, mkdir, rmdir,
// utimens, chmod, statfs, symlink, several of these joined by commas, or
// any. PART: only calls whose path ends in it are counted. Calls are served
// one at a time, in order.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr const char* controlPath = "/.failing";
constexpr std::uint64_t controlHandle = UINT64_MAX;
constexpr std::size_t logLimit = 1 << 20;

enum class Action { fail, shortMove, delay, remove, replace, random, gone };

struct Rule {
  Action action = Action::fail;
  std::string kind;
  long index = 0;  // of the matching calls, from 0
  int error = EIO;
  long amount = 0;   // bytes of a short move, milliseconds of a delay
  std::string path;  // to remove or replace; for other rules, a filter
  int permille = 0;
  std::vector<int> errors;  // of a random rule
  std::mt19937_64 random;
  long seen = 0;

  bool covers(const std::string& call) const {
    if (kind == "any" || kind == call) return true;
    const std::string listed = "," + kind + ",";
    return listed.find("," + call + ",") != std::string::npos;
  }
};

struct State {
  std::string backing;
  std::mutex lock;
  std::vector<Rule> rules;
  std::string log;
  bool gone = false;
};

State& state() {
  return *static_cast<State*>(fuse_get_context()->private_data);
}

std::string real(const char* path) { return state().backing + path; }

int errorNamed(const std::string& name) {
  static const std::map<std::string, int> errors = {
      {"EIO", EIO},           {"ENOSPC", ENOSPC},
      {"EDQUOT", EDQUOT},     {"EACCES", EACCES},
      {"EROFS", EROFS},       {"ESTALE", ESTALE},
      {"ENOTCONN", ENOTCONN}, {"EPERM", EPERM},
      {"ENOENT", ENOENT},     {"EMFILE", EMFILE},
      {"ENOMEM", ENOMEM},     {"EBUSY", EBUSY},
      {"ENXIO", ENXIO},       {"ENAMETOOLONG", ENAMETOOLONG},
      {"EINTR", EINTR},       {"EAGAIN", EAGAIN},
      {"EFBIG", EFBIG}};
  const auto found = errors.find(name);
  return found != errors.end() ? found->second : std::atoi(name.c_str());
}

// Copies `path` to a fresh file and renames the copy over it: the same
// bytes in another file, as an editor that saves by renaming leaves it.
void replaceByCopy(const std::string& path) {
  const std::string fresh = path + ".failing-copy";
  const int from = ::open(path.c_str(), O_RDONLY);
  const int to = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buffer[65536];
  ssize_t n = 0;
  while (from >= 0 && to >= 0 && (n = ::read(from, buffer, sizeof buffer)) > 0)
    if (::write(to, buffer, static_cast<std::size_t>(n)) != n) break;
  if (from >= 0) ::close(from);
  if (to >= 0) ::close(to);
  ::rename(fresh.c_str(), path.c_str());
}

// What the rules make of one call, decided as it comes in.
struct Verdict {
  int error = 0;
  long shortMove = -1;
};

Verdict judge(const std::string& kind, const char* path) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  Verdict verdict;
  if (s.gone) {
    verdict.error = ENOTCONN;
    return verdict;
  }
  const std::string_view where = path ? path : "";
  for (Rule& rule : s.rules) {
    if (!rule.covers(kind)) continue;
    const bool filtered = rule.action != Action::remove &&
                          rule.action != Action::replace && !rule.path.empty();
    if (filtered &&
        (where.size() < rule.path.size() ||
         where.substr(where.size() - rule.path.size()) != rule.path))
      continue;
    if (rule.action == Action::random) {
      if (static_cast<int>(rule.random() % 1000) < rule.permille)
        verdict.error = rule.errors[rule.random() % rule.errors.size()];
      continue;
    }
    if (rule.seen++ != rule.index) continue;
    switch (rule.action) {
      case Action::fail:
        verdict.error = rule.error;
        break;
      case Action::shortMove:
        verdict.shortMove = rule.amount;
        break;
      case Action::delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(rule.amount));
        break;
      case Action::remove:
        ::unlink((s.backing + rule.path).c_str());
        break;
      case Action::replace:
        replaceByCopy(s.backing + rule.path);
        break;
      case Action::gone:
        s.gone = true;
        verdict.error = ENOTCONN;
        break;
      case Action::random:
        break;
    }
  }
  return verdict;
}

int logged(const std::string& kind, const char* path, long long offset,
           long long size, int result) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.log.size() < logLimit) {
    s.log += kind + " " + (path ? path : "-") + " " + std::to_string(offset) +
             " " + std::to_string(size) + " -> " + std::to_string(result) +
             "\n";
  }
  return result;
}

int errnoResult(int result) { return result < 0 ? -errno : result; }

bool isControl(const char* path) {
  return path && std::strcmp(path, controlPath) == 0;
}

void command(const std::string& line) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "reset") {
    s.rules.clear();
    s.log.clear();
    s.gone = false;
    return;
  }
  Rule rule;
  words >> rule.kind;
  if (verb == "random") {
    std::uint64_t seed = 0;
    words >> rule.permille >> seed;
    rule.action = Action::random;
    rule.random.seed(seed);
    std::string name;
    while (words >> name) rule.errors.push_back(errorNamed(name));
    if (rule.errors.empty()) rule.errors.push_back(EIO);
    s.rules.push_back(rule);
    return;
  }
  words >> rule.index;
  std::string argument;
  if (verb == "fail") {
    words >> argument >> rule.path;
    rule.action = Action::fail;
    rule.error = errorNamed(argument);
  } else if (verb == "short" || verb == "delay") {
    words >> rule.amount >> rule.path;
    rule.action = verb == "short" ? Action::shortMove : Action::delay;
  } else if (verb == "remove" || verb == "replace") {
    words >> rule.path;
    rule.action = verb == "remove" ? Action::remove : Action::replace;
  } else if (verb == "gone") {
    rule.action = Action::gone;
  } else {
    return;
  }
  s.rules.push_back(rule);
}

// Each operation: the control file apart, the rules first, then the
// backing directory, then a line in the log.
#define JUDGED(kind, path, offset, size)     \
  const Verdict verdict = judge(kind, path); \
  if (verdict.error != 0)                    \
    return logged(kind, path, offset, size, -verdict.error);

int doGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  if (isControl(path)) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    return 0;
  }
  JUDGED("getattr", path, 0, 0);
  const int result = fi ? ::fstat(static_cast<int>(fi->fh), st)
                        : ::lstat(real(path).c_str(), st);
  return logged("getattr", path, 0, 0, errnoResult(result));
}

int doReadlink(const char* path, char* buffer, std::size_t size) {
  JUDGED("readlink", path, 0, 0);
  const ssize_t n = ::readlink(real(path).c_str(), buffer, size - 1);
  if (n >= 0) buffer[n] = '\0';
  return logged("readlink", path, 0, 0, n < 0 ? -errno : 0);
}

// An open directory, in the handle field FUSE keeps for it.
DIR* directoryOf(const struct fuse_file_info* fi) {
  return reinterpret_cast<DIR*>(fi->fh);  // NOLINT(performance-no-int-to-ptr)
}

int doOpendir(const char* path, struct fuse_file_info* fi) {
  JUDGED("opendir", path, 0, 0);
  DIR* directory = ::opendir(real(path).c_str());
  if (!directory) return logged("opendir", path, 0, 0, -errno);
  fi->fh = reinterpret_cast<std::uint64_t>(directory);
  return logged("opendir", path, 0, 0, 0);
}

int doReaddir(const char* path, void* buffer, fuse_fill_dir_t fill,
              off_t /*offset*/, struct fuse_file_info* fi,
              enum fuse_readdir_flags /*flags*/) {
  JUDGED("readdir", path, 0, 0);
  DIR* directory = directoryOf(fi);
  ::rewinddir(directory);
  int count = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(directory);
    if (!entry) break;
    struct stat st;
    std::memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0,
             static_cast<fuse_fill_dir_flags>(0)))
      break;
    ++count;
  }
  const int error = errno;
  return logged("readdir", path, 0, count, -error);
}

int doReleasedir(const char* path, struct fuse_file_info* fi) {
  ::closedir(directoryOf(fi));
  return logged("releasedir", path, 0, 0, 0);
}

int doOpen(const char* path, struct fuse_file_info* fi) {
  if (isControl(path)) {
    fi->fh = controlHandle;
    fi->direct_io = 1;
    return 0;
  }
  const char* kind =
      (fi->flags & O_ACCMODE) == O_RDONLY ? "open_read" : "open_write";
  JUDGED(kind, path, 0, 0);
  const int fd = ::open(real(path).c_str(), fi->flags & ~(O_CREAT | O_EXCL));
  if (fd < 0) return logged(kind, path, 0, 0, -errno);
  fi->fh = static_cast<std::uint64_t>(fd);
  return logged(kind, path, 0, 0, 0);
}

int doCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  JUDGED("create", path, 0, 0);
  const int fd = ::open(real(path).c_str(), fi->flags, mode);
  if (fd < 0) return logged("create", path, 0, 0, -errno);
  fi->fh = static_cast<std::uint64_t>(fd);
  return logged("create", path, 0, 0, 0);
}

int doRead(const char* path, char* buffer, std::size_t size, off_t offset,
           struct fuse_file_info* fi) {
  if (fi->fh == controlHandle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (static_cast<std::size_t>(offset) >= s.log.size()) return 0;
    const std::size_t n =
        std::min(size, s.log.size() - static_cast<std::size_t>(offset));
    std::copy_n(s.log.data() + offset, n, buffer);
    return static_cast<int>(n);
  }
  JUDGED("read", path, offset, static_cast<long long>(size));
  if (verdict.shortMove >= 0)
    size = std::min(size, static_cast<std::size_t>(verdict.shortMove));
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
  return logged("read", path, offset, static_cast<long long>(size),
                n < 0 ? -errno : static_cast<int>(n));
}

int doWrite(const char* path, const char* data, std::size_t size, off_t offset,
            struct fuse_file_info* fi) {
  if (fi->fh == controlHandle) {
    command(std::string(data, size));
    return static_cast<int>(size);
  }
  JUDGED("write", path, offset, static_cast<long long>(size));
  if (verdict.shortMove >= 0)
    size = std::min(size, static_cast<std::size_t>(verdict.shortMove));
  // A write of nothing would read as an error to the kernel: a short
  // write of no bytes is a full disk.
  if (size == 0) return logged("write", path, offset, 0, -ENOSPC);
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), data, size, offset);
  return logged("write", path, offset, static_cast<long long>(size),
                n < 0 ? -errno : static_cast<int>(n));
}

int doFlush(const char* path, struct fuse_file_info* fi) {
  if (fi->fh == controlHandle) return 0;
  JUDGED("flush", path, 0, 0);
  return logged("flush", path, 0, 0, 0);
}

int doRelease(const char* path, struct fuse_file_info* fi) {
  if (fi->fh == controlHandle) return 0;
  ::close(static_cast<int>(fi->fh));
  return logged("release", path, 0, 0, 0);
}

int doFsync(const char* path, int /*dataOnly*/, struct fuse_file_info* fi) {
  JUDGED("fsync", path, 0, 0);
  return logged("fsync", path, 0, 0,
                errnoResult(::fsync(static_cast<int>(fi->fh))));
}

int doTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  if (isControl(path)) return 0;
  JUDGED("truncate", path, size, 0);
  const int result = fi ? ::ftruncate(static_cast<int>(fi->fh), size)
                        : ::truncate(real(path).c_str(), size);
  return logged("truncate", path, size, 0, errnoResult(result));
}

int doUnlink(const char* path) {
  JUDGED("unlink", path, 0, 0);
  return logged("unlink", path, 0, 0,
                errnoResult(::unlink(real(path).c_str())));
}

int doRename(const char* from, const char* to, unsigned int flags) {
  JUDGED("rename", from, 0, 0);
  if (flags != 0) return logged("rename", from, 0, 0, -EINVAL);
  return logged("rename", from, 0, 0,
                errnoResult(::rename(real(from).c_str(), real(to).c_str())));
}

int doMkdir(const char* path, mode_t mode) {
  JUDGED("mkdir", path, 0, 0);
  return logged("mkdir", path, 0, 0,
                errnoResult(::mkdir(real(path).c_str(), mode)));
}

int doRmdir(const char* path) {
  JUDGED("rmdir", path, 0, 0);
  return logged("rmdir", path, 0, 0, errnoResult(::rmdir(real(path).c_str())));
}

int doSymlink(const char* target, const char* path) {
  JUDGED("symlink", path, 0, 0);
  return logged("symlink", path, 0, 0,
                errnoResult(::symlink(target, real(path).c_str())));
}

int doChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  JUDGED("chmod", path, 0, 0);
  const int result = fi ? ::fchmod(static_cast<int>(fi->fh), mode)
                        : ::chmod(real(path).c_str(), mode);
  return logged("chmod", path, 0, 0, errnoResult(result));
}

int doUtimens(const char* path, const struct timespec times[2],
              struct fuse_file_info* fi) {
  JUDGED("utimens", path, 0, 0);
  const int result = fi ? ::futimens(static_cast<int>(fi->fh), times)
                        : ::utimensat(AT_FDCWD, real(path).c_str(), times,
                                      AT_SYMLINK_NOFOLLOW);
  return logged("utimens", path, 0, 0, errnoResult(result));
}

int doStatfs(const char* path, struct statvfs* st) {
  JUDGED("statfs", path, 0, 0);
  return logged("statfs", path, 0, 0,
                errnoResult(::statvfs(real(path).c_str(), st)));
}

void* doInit(struct fuse_conn_info* /*connection*/,
             struct fuse_config* config) {
  // Every stat and every path asks this file system afresh, and file data
  // never stays in the page cache, so that each read or write of a program
  // is one call here (up to the largest request), and a rule aimed at it
  // meets it.
  config->use_ino = 1;
  config->direct_io = 1;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  config->hard_remove = 1;
  // Paths for every call, so that a rule can pick a file's reads and writes.
  config->nullpath_ok = 0;
  return fuse_get_context()->private_data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: failing_file_system BACKING MOUNT_POINT [FUSE "
                 "options]\n");
    return 2;
  }
  static State fileSystem;
  char* backing = ::realpath(argv[1], nullptr);
  if (!backing) {
    std::perror(argv[1]);
    return 2;
  }
  fileSystem.backing = backing;
  std::free(backing);

  struct fuse_operations operations = {};
  operations.getattr = doGetattr;
  operations.readlink = doReadlink;
  operations.mkdir = doMkdir;
  operations.unlink = doUnlink;
  operations.rmdir = doRmdir;
  operations.symlink = doSymlink;
  operations.rename = doRename;
  operations.chmod = doChmod;
  operations.truncate = doTruncate;
  operations.open = doOpen;
  operations.read = doRead;
  operations.write = doWrite;
  operations.statfs = doStatfs;
  operations.flush = doFlush;
  operations.release = doRelease;
  operations.fsync = doFsync;
  operations.opendir = doOpendir;
  operations.readdir = doReaddir;
  operations.releasedir = doReleasedir;
  operations.init = doInit;
  operations.create = doCreate;
  operations.utimens = doUtimens;

  // The backing directory is no argument of FUSE's own.
  std::vector<char*> arguments = {argv[0]};
  for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
  return fuse_main(static_cast<int>(arguments.size()), arguments.data(),
                   &operations, &fileSystem);
}
