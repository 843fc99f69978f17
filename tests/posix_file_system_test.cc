/*
 * Runs the shared file system contract on the POSIX implementation, then lists real scratch
 * directories through a whole program run, whose names and exit code the tests compare.
 */
#include "common/host/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "objrub/objrub_steps.h"
#include "tests/file_system_contract.h"
#include "tests/program_runner.h"
#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::contractCaseName;
using testing::FakeHost;
using testing::FileSystemContract;
using testing::scratchContractHost;
using testing::ScratchDirectory;

void withoutWriteBits(const std::string& path) { ::chmod(path.c_str(), 0444); }

INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract,
                         ::testing::Values(scratchContractHost<PosixFileSystem>(
                             "PosixFileSystem", withoutWriteBits)),
                         contractCaseName);

// Lists a real directory; such a run prints nothing unless it fails.
FileList listWithPosixHost(const std::string& directory, int& exitCode) {
  PosixFileSystem fileSystem;
  FakeHost console;
  FileList names;
  // The names leave the run through the captured reference, and stay empty if the listing ends the
  // run early.
  exitCode = runProgram(fileSystem, console, objrubSteps, [&](ToolRun& run) {
    names = run.files().listFiles(directory, "*.MAK");
  });
  return names;
}

// A link counts as what it leads to: LINK.MAK is listed under its own name, while DIRLINK.MAK,
// DANGLING.MAK and LOOP.MAK, which points to itself, drop out. proj.mak is written first but comes
// last, since the order ignores case.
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
  // Written with a slash and looked up with backslashes, so both must reach the same directory.
  dir.write("sub/A.MAK", "x");
  int exitCode = 0;
  EXPECT_EQ(listWithPosixHost(dir.path() + "\\sub\\", exitCode),
            FileList{"A.MAK"});
}

}  // namespace
}  // namespace pwb
