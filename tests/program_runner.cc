/*
 * Starts built programs for the tests and gives them files to work on. runProgramIn forks,
 * arranges descriptors, limits and user in the child, and collects exit code and output once the
 * child has ended. ScratchDirectory makes a directory under the root named by scratchFileSystem()
 * and removes it again unless that shared object says to keep it. A test that changes this object
 * must do so before it makes the directories concerned, since the root is read at construction.
 */
#include "tests/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pwb::testing {
namespace {

// Whom a run bound by permission bits runs as when the tests run as root:
// nobody and nogroup, who own nothing of the machine's.
constexpr uid_t unprivilegedUser = 65534;
constexpr gid_t unprivilegedGroup = 65534;

bool runningAsRoot() { return ::geteuid() == 0; }

// In a child about to start a program: gives up root for good, keeping no
// supplementary group of root's.
bool becomeUnprivileged() {
  // The order is forced: once setuid has given up root, the process may no longer change its
  // groups. The last call must fail; if it succeeded, root could still be regained.
  return ::setgroups(0, nullptr) == 0 && ::setgid(unprivilegedGroup) == 0 &&
         ::setuid(unprivilegedUser) == 0 && ::setuid(0) != 0;
}

// The user owns the directory and all in it, as a user owns the project it
// works on: permission bits that a test took away then deny it alone. A
// link is handed over itself, never what it points to.
void handToUnprivilegedUser(const std::string& directory) {
  std::error_code ignored;
  (void)!::lchown(directory.c_str(), unprivilegedUser, unprivilegedGroup);
  // On an error the iterator becomes the end iterator, so the loop just stops. Links to
  // directories are not entered by default, which keeps the walk inside the tree.
  for (auto it =
           std::filesystem::recursive_directory_iterator(directory, ignored);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(ignored)) {
    (void)!::lchown(it->path().c_str(), unprivilegedUser, unprivilegedGroup);
  }
}

}  // namespace

std::optional<std::string> whyPermissionBitsCannotBind(
    const std::string& program) {
  if (!runningAsRoot()) return std::nullopt;
  // The change of user cannot be undone, so a child tries it and the caller stays root. The child
  // leaves through _exit, which runs no exit handlers and flushes no buffers copied from the
  // parent, and its status tells which step failed.
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    if (!becomeUnprivileged()) ::_exit(1);
    if (::access(program.c_str(), R_OK | X_OK) != 0) ::_exit(2);
    // Where the scratch directories are made: a disk image mounted for
    // its owner alone is closed to that user.
    ::_exit(::access(scratchFileSystem().root.c_str(), R_OK | X_OK) == 0 ? 0
                                                                         : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  const std::string root =
      "permission bits do not bind root, and the run cannot be made as user " +
      std::to_string(unprivilegedUser) + ": ";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    return root + "that user cannot reach " + program +
           " (a directory on its path is closed to others)";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
    return root + "that user cannot reach " + scratchFileSystem().root +
           " (a file system mounted for its owner alone)";
  // Reached for status 1 and also when the child was ended by a signal.
  return root +
         "root may not change its user here (no CAP_SETUID, or a "
         "user namespace that does not map that user)";
}

using namespace std::chrono_literals;

ProgramResult runProgramIn(const std::string& directory,
                           const std::string& program,
                           const std::vector<std::string>& arguments,
                           const Surroundings& surroundings) {
  // Both files are opened before the fork, while the caller's rights still apply. The child
  // inherits the descriptors, so it can write to them even after it has become a user who could
  // not open the files by name.
  char outputName[] = "/tmp/pwb-output-XXXXXX";
  const int outputFd = ::mkstemp(outputName);
  char errorName[] = "/tmp/pwb-errors-XXXXXX";
  const int errorFd = ::mkstemp(errorName);
  if (outputFd < 0 || errorFd < 0) throw std::runtime_error("mkstemp failed");

  // The array holds pointers into the caller's strings, which must stay alive and unchanged until
  // the exec. The const_cast only satisfies the signature of execv, and the null pointer marks the
  // end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const bool dropRoot = surroundings.boundByPermissionBits && runningAsRoot();
  // This has to happen before the child changes its user, since afterwards it may not give files
  // away.
  if (dropRoot) handToUnprivilegedUser(directory);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Statuses 125, 126 and 127 stand for a failed change of user, chdir and exec. They come back
    // as ordinary exit codes, so a test that gets one should look at the setup first.
    if (dropRoot && !becomeUnprivileged()) ::_exit(125);
    ::dup2(surroundings.output.value_or(outputFd), STDOUT_FILENO);
    ::dup2(surroundings.errors.value_or(errorFd), STDERR_FILENO);
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    if (surroundings.fileSizeLimit) {
      // Soft and hard limit are set alike, in the child only, so the test program keeps its own.
      // The limit also covers the file that receives standard output.
      const auto limit = static_cast<rlim_t>(*surroundings.fileSizeLimit);
      const struct rlimit fileSize = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &fileSize);
    }
    // The exec comes after this, so a relative program path would be looked up from the new
    // directory.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    // Closing comes after the redirections; done earlier, the dup2 calls would open the same
    // descriptors again.
    for (const int fd : surroundings.closed) ::close(fd);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(outputFd);
  ::close(errorFd);
  ProgramResult result;
  // An exit with 3 gives 3, and an end by signal 9 gives -9, so the two cannot be confused.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.output = readWholeFile(outputName);
  result.errors = readWholeFile(errorName);
  ::unlink(outputName);
  ::unlink(errorName);
  return result;
}

// Polls about every millisecond and asks for 300 ms without a single look that shows something
// else. A wait first seen at 100 ms and gone at 350 ms does not count, and the time starts again.
// If the file cannot be read, the name stays empty and matches no non-empty entry, so that look
// counts as not waiting.
bool waitUntilSleepingIn(pid_t process, const std::vector<std::string>& waits) {
  const std::string wchan = "/proc/" + std::to_string(process) + "/wchan";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // A terminal's writer waits a moment each time its buffer is passed on:
  // only a wait that lasts is one for a reader.
  auto notWaitingAt = std::chrono::steady_clock::now();
  for (auto now = notWaitingAt; now < deadline;
       now = std::chrono::steady_clock::now()) {
    std::ifstream in(wchan);
    std::string where;
    std::getline(in, where);
    const bool waiting =
        std::any_of(waits.begin(), waits.end(), [&](const std::string& wait) {
          return where.find(wait) != std::string::npos;
        });
    if (!waiting) {
      notWaitingAt = now;
    } else if (now - notWaitingAt >= 300ms) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

ScratchFileSystem& scratchFileSystem() {
  static ScratchFileSystem place;
  return place;
}

// Stops at the first path that fails and leaves the earlier ones read-only.
std::string makeReadOnly(const std::vector<std::string>& paths) {
  if (scratchFileSystem().makeReadOnly)
    return scratchFileSystem().makeReadOnly(paths);
  for (const std::string& path : paths) {
    if (::chmod(path.c_str(), 0444) != 0) return "chmod failed on " + path;
  }
  return "";
}

ScratchDirectory::ScratchDirectory() {
  std::string name = scratchFileSystem().root + "/pwb-test-XXXXXX";
  // mkdtemp writes the final name over the six X characters, so it needs the string's own writable
  // buffer.
  if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

ScratchDirectory::~ScratchDirectory() {
  if (scratchFileSystem().keepScratch) return;
  std::error_code ignored;
  // Give back write and search rights that a test took away, so that
  // everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied,
           ignored);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory follows links, so without the second test the chmod would reach a link's target
    // outside the scratch directory. The rights are given back before the iterator moves on into
    // the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  // The error_code form does not report failures by throwing, which would end the program if it
  // happened in a destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::file(const std::string& name) const {
  return path_ + "/" + name;
}

void ScratchDirectory::write(const std::string& name,
                             const std::string& bytes) const {
  writeWholeFile(file(name), bytes);
}

std::string ScratchDirectory::read(const std::string& name) const {
  return readWholeFile(file(name));
}

void ScratchDirectory::makeDirectory(const std::string& name) const {
  if (::mkdir(file(name).c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + file(name));
}

// The target must not exist yet, since mkdir fails on an existing directory. The walk gives a
// directory before its contents, so the parent of each file is already there when the file is
// written.
void copyFiles(const std::string& from, const std::string& to) {
  if (::mkdir(to.c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + to);
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(from)) {
    const std::string target =
        to + "/" + std::filesystem::relative(entry.path(), from).string();
    if (entry.is_directory()) {
      if (::mkdir(target.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + target);
    } else {
      writeWholeFile(target, readWholeFile(entry.path().string()));
    }
  }
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // For an empty file this sets the failure bit of the string stream, but str() still returns the
  // empty string, so no check belongs here.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

long long modificationTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no " + path);
  // For example, 2 seconds and 5 nanoseconds give 2000000005.
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
         st.st_mtim.tv_nsec;
}

// Sets the access time to the same whole second, with no nanoseconds.
void setModificationTime(const std::string& path, long long seconds) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace pwb::testing
