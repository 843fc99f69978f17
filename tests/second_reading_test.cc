// A makefile with more markers than the run holds places for: those beyond
// are found again while the file is rewritten. Another process changes the
// file in that time, keeping its size, so that no status can show it: the
// markers found again must be the very ones the report named, or nothing
// is written from them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/objrub_files.h"
#include "tests/program_runner.h"
#include "tests/sparse_file.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

const std::string objrub = OBJRUB_PATH;
const std::string& marker = testing::markerLine;
const std::string& blank = testing::blankLine;

// More than the room holds, as CR LF markers ten bytes apart.
constexpr int frontMarkers = 262'154;
// A hole long enough to read that the change lands while it is read.
constexpr off_t holeEnd = off_t{1} << 27;
const std::string tailBefore = marker + "xxxxxxxx\r\n" + marker + "END\r\n";
const std::string tailAfter = "yyyyyyyy\r\n" + marker + marker + "END\r\n";

void writeMakefile(const std::string& path) {
  std::string front;
  for (int i = 0; i < frontMarkers; ++i) front += marker;
  testing::writeWithHole(path, front, holeEnd, tailBefore);
}

// In a process of its own: once the program first writes to `path`, turns
// its tail into `tailAfter`, same size, and puts its time back. Returns
// when it is watching; `watcher` is its process.
void changeTailOnFirstWrite(const std::string& path, pid_t& watcher) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  watcher = ::fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), IN_MODIFY) < 0)
      ::_exit(2);
    struct stat before;
    ::stat(path.c_str(), &before);
    (void)!::write(ready[1], "r", 1);
    struct pollfd event = {watch, POLLIN, 0};
    if (::poll(&event, 1, 60'000) != 1) ::_exit(3);
    const int fd = ::open(path.c_str(), O_WRONLY);
    const auto at = static_cast<off_t>(holeEnd);
    if (fd < 0 || ::pwrite(fd, tailAfter.data(), tailAfter.size(), at) !=
                      static_cast<ssize_t>(tailAfter.size()))
      ::_exit(4);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::futimens(fd, times);
    ::close(fd);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
}

TEST(SecondReading, MarkersElsewhereThanTheReportNamesAreNotWritten) {
  ScratchDirectory scratch;
  for (const char* directory : {"clean", "clean/p", "changed", "changed/p"})
    ::mkdir(scratch.file(directory).c_str(), 0755);
  writeMakefile(scratch.file("clean/p/A.MAK"));
  writeMakefile(scratch.file("changed/p/A.MAK"));
  // What the report names, and what the run writes, unchanged.
  const testing::ProgramResult clean =
      testing::runProgramIn(scratch.file("clean"), objrub, {"p"});
  ASSERT_EQ(clean.exitCode, 0);
  const std::string updated = " - Updated\r\nok\r\n";
  ASSERT_EQ(clean.output.substr(clean.output.size() - updated.size()), updated);

  pid_t watcher = -1;
  changeTailOnFirstWrite(scratch.file("changed/p/A.MAK"), watcher);
  const testing::ProgramResult changed =
      testing::runProgramIn(scratch.file("changed"), objrub, {"p"});
  int status = 0;
  ::waitpid(watcher, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the second process could not change the file";

  EXPECT_EQ(changed.exitCode, 255);
  // Up to the failure report's new line, which may be the one the last
  // position's zone ended with.
  std::string named =
      clean.output.substr(0, clean.output.size() - updated.size());
  if (named.ends_with("\r\n")) named.resize(named.size() - 2);
  // The report is megabytes long: only where it differs is shown.
  const auto differ = std::mismatch(
      named.begin(), named.end(), changed.output.begin(), changed.output.end());
  EXPECT_TRUE(differ.first == named.end())
      << "the report differs from byte " << (differ.first - named.begin())
      << ": " << std::string(differ.second, changed.output.end()).substr(0, 80);
  const std::string failure = "\r\nError 75 occurred";
  EXPECT_EQ(changed.output.substr(named.size(), failure.size()), failure);
  // The front is blanked as far as it was shown to be what the report
  // names, in order; the markers now in the tail are none of those.
  const std::string bytes =
      testing::readWholeFile(scratch.file("changed/p/A.MAK"));
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(holeEnd) + tailAfter.size());
  EXPECT_EQ(bytes.substr(static_cast<std::size_t>(holeEnd)), tailAfter);
  std::size_t blanked = 0;
  while (blanked < frontMarkers &&
         bytes.compare(blanked * marker.size(), blank.size(), blank) == 0)
    ++blanked;
  EXPECT_GT(blanked, 0u);
  for (std::size_t i = blanked; i < frontMarkers; ++i)
    ASSERT_EQ(bytes.compare(i * marker.size(), marker.size(), marker), 0)
        << "line " << i;
}

}  // namespace
}  // namespace pwb
