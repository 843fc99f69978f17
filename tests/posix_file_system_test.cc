#include "common/host/posix_file_system.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/program_runner.h"

namespace pwb {
namespace {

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

}  // namespace
}  // namespace pwb
