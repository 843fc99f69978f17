#include "common/host/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/program_runner.h"
#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::ScratchDirectory;

// Reads and writes go to the offsets they name, whatever came before, and
// the open tells the file's status.
TEST(PosixFileSystem, ReadsAndWritesAtTheOffsetsTheyName) {
  ScratchDirectory dir;
  dir.write("F.MAK", "0123456789abcdef");
  PosixFileSystem files;
  FileHandle handle = -1;
  FileStatus status;
  ASSERT_EQ(files.openForWriting(dir.file("F.MAK"), handle, status),
            HostError::none);
  EXPECT_EQ(status.size, 16);
  EXPECT_NE(status.fileId, 0u);
  std::size_t done = 0;
  ASSERT_EQ(files.writeAt(handle, 4, "AB", 2, done), HostError::none);
  EXPECT_EQ(done, 2u);
  char bytes[4] = {};
  ASSERT_EQ(files.readAt(handle, 7, bytes, 3, done), HostError::none);
  EXPECT_EQ(std::string(bytes, done), "789");
  ASSERT_EQ(files.writeAt(handle, 10, "D", 1, done), HostError::none);
  ASSERT_EQ(files.readAt(handle, 1, bytes, 2, done), HostError::none);
  EXPECT_EQ(std::string(bytes, done), "12");
  // Past the end: the file grows; reading there gives nothing.
  ASSERT_EQ(files.writeAt(handle, 15, "EF", 2, done), HostError::none);
  ASSERT_EQ(files.readAt(handle, 17, bytes, 3, done), HostError::none);
  EXPECT_EQ(done, 0u);
  EXPECT_NE(files.writeAt(handle, -1, "G", 1, done), HostError::none);
  EXPECT_NE(files.readAt(handle, -1, bytes, 1, done), HostError::none);
  ASSERT_EQ(files.close(handle), HostError::none);
  EXPECT_EQ(dir.read("F.MAK"),
            "0123AB6789Dbcde"
            "EF");
}

// Lists a real directory; such a run prints nothing unless it fails.
FileList listWithPosixHost(const std::string& directory, int& exitCode) {
  PosixFileSystem fileSystem;
  FakeHost console;
  FileList names;
  exitCode = runProgram(fileSystem, console, "OBJRUB", [&](ToolRun& run) {
    names = run.files().listFiles(directory, "*.MAK");
  });
  return names;
}

TEST(ListFiles, RegularVisibleMatchingFilesInDirectoryOrder) {
  ScratchDirectory dir;
  for (const char* name : {"proj.mak", "ALPHA.MAK", "Beta.Mak", ".HIDDEN.MAK",
                           "NOTES.TXT", "GAMMA.MAK.BAK"})
    dir.write(name, "x");
  ::mkdir(dir.file("SUBDIR.MAK").c_str(), 0755);
  ::mkfifo(dir.file("PIPE.MAK").c_str(), 0644);
  ::symlink("ALPHA.MAK", dir.file("LINK.MAK").c_str());
  ::symlink("missing", dir.file("DANGLING.MAK").c_str());
  ::symlink("SUBDIR.MAK", dir.file("DIRLINK.MAK").c_str());
  ::symlink("LOOP.MAK", dir.file("LOOP.MAK").c_str());

  int exitCode = 0;
  const FileList names = listWithPosixHost(dir.path() + "/", exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(names, (FileList{"ALPHA.MAK", "Beta.Mak", "LINK.MAK", "proj.mak"}));
}

TEST(ListFiles, BackslashSeparatesComponents) {
  ScratchDirectory dir;
  ::mkdir(dir.file("sub").c_str(), 0755);
  dir.write("sub/A.MAK", "x");
  int exitCode = 0;
  EXPECT_EQ(listWithPosixHost(dir.path() + "\\sub\\", exitCode),
            FileList{"A.MAK"});
}

TEST(ListFiles, MissingDirectoryOrFileOnThePathGivesAnEmptyList) {
  ScratchDirectory dir;
  dir.write("plain", "x");
  for (const std::string& path :
       {dir.file("nowhere/"), dir.file("plain/"), dir.file("no/such/dir/")}) {
    int exitCode = 0;
    EXPECT_TRUE(listWithPosixHost(path, exitCode).empty());
    EXPECT_EQ(exitCode, 0);
  }
}

}  // namespace
}  // namespace pwb
