#include "common/posix_host.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

// The writer positions, writes, reads back and writes again; the host must
// keep one file pointer through all of it, however it reaches the system.
TEST(PosixHostFilePointer, SeekWriteReadWriteAsOneFilePointer) {
  ScratchDirectory dir;
  dir.write("F.MAK", "0123456789abcdef");
  PosixHost host(0, nullptr);
  FileHandle handle = -1;
  ASSERT_EQ(host.openForWriting(dir.file("F.MAK"), handle), HostError::none);
  std::size_t done = 0;
  ASSERT_EQ(host.seek(handle, 4), HostError::none);
  ASSERT_EQ(host.write(handle, "AB", 2, done), HostError::none);
  EXPECT_EQ(done, 2u);
  // Goes on where the last write ended.
  ASSERT_EQ(host.write(handle, "C", 1, done), HostError::none);
  char bytes[4] = {};
  ASSERT_EQ(host.read(handle, bytes, 3, done), HostError::none);
  EXPECT_EQ(std::string(bytes, done), "789");
  // A write after a read goes on after the bytes read.
  ASSERT_EQ(host.write(handle, "D", 1, done), HostError::none);
  ASSERT_EQ(host.seek(handle, 1), HostError::none);
  ASSERT_EQ(host.read(handle, bytes, 2, done), HostError::none);
  EXPECT_EQ(std::string(bytes, done), "12");
  ASSERT_EQ(host.seek(handle, 15), HostError::none);
  ASSERT_EQ(host.write(handle, "EF", 2, done), HostError::none);
  EXPECT_NE(host.seek(handle, -1), HostError::none);
  ASSERT_EQ(host.close(handle), HostError::none);
  EXPECT_EQ(dir.read("F.MAK"),
            "0123ABC789Dbcde"
            "EF");
}

}  // namespace
}  // namespace pwb
