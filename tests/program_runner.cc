#include "tests/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pwb::testing {

ProgramResult runProgramIn(const std::string& directory,
                           const std::string& program,
                           const std::vector<std::string>& arguments,
                           const Surroundings& surroundings) {
  char outputName[] = "/tmp/pwb-output-XXXXXX";
  const int outputFd = ::mkstemp(outputName);
  char errorName[] = "/tmp/pwb-errors-XXXXXX";
  const int errorFd = ::mkstemp(errorName);
  if (outputFd < 0 || errorFd < 0) throw std::runtime_error("mkstemp failed");

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(errorFd, STDERR_FILENO);
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    if (surroundings.fileSizeLimit) {
      const auto limit = static_cast<rlim_t>(*surroundings.fileSizeLimit);
      const struct rlimit fileSize = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &fileSize);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    for (const int fd : surroundings.closed) ::close(fd);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(outputFd);
  ::close(errorFd);
  ProgramResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.output = readWholeFile(outputName);
  result.errors = readWholeFile(errorName);
  ::unlink(outputName);
  ::unlink(errorName);
  return result;
}

ScratchFileSystem& scratchFileSystem() {
  static ScratchFileSystem place;
  return place;
}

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
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name,
                             const std::string& bytes) const {
  writeWholeFile(file(name), bytes);
}

std::string ScratchDirectory::read(const std::string& name) const {
  return readWholeFile(file(name));
}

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
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
         st.st_mtim.tv_nsec;
}

void setModificationTime(const std::string& path, long long seconds) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace pwb::testing
