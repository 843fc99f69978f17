/*
 * Checks the behaviour expected of a file system by driving it through an opened handle, a
 * directory listing and the status that an open gives back. Tests prepare files through room() and
 * act on them through files(), so they name no concrete file system. FakeSubject supplies both
 * sides from one in-memory FakeHost, which lets a test see at once what a call changed. The
 * instantiation near the end binds the tests to that double through fakeContractHost().
 */
#include "tests/file_system_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fake_host.h"

namespace pwb::testing {

namespace {

// The sixteen bytes become 0123AB6789abcdef after the write at 4, and the write at 10 turns "a"
// into "D". The write at 15 replaces "f" with "E" and adds "F", so the size goes from 16 to 17.
TEST_P(FileSystemContract, ReadsAndWritesAtTheOffsetsTheyName) {
  room().write("F.MAK", "0123456789abcdef");
  FileHandle handle = -1;
  FileStatus status;
  ASSERT_EQ(files().openForWriting(room().path("F.MAK"), handle, status),
            HostError::none);
  EXPECT_EQ(status.size, 16);
  std::size_t done = 0;
  ASSERT_EQ(files().writeAt(handle, 4, "AB", 2, done), HostError::none);
  EXPECT_EQ(done, 2u);
  char bytes[4] = {};
  // This read starts at 7 although the write before it ended at 6, so a call that went on from the
  // last position would fail here.
  ASSERT_EQ(files().readAt(handle, 7, bytes, 3, done), HostError::none);
  EXPECT_EQ(std::string(bytes, done), "789");
  ASSERT_EQ(files().writeAt(handle, 10, "D", 1, done), HostError::none);
  ASSERT_EQ(files().readAt(handle, 1, bytes, 2, done), HostError::none);
  EXPECT_EQ(std::string(bytes, done), "12");
  // Past the end: the file grows; reading there gives nothing, no error.
  ASSERT_EQ(files().writeAt(handle, 15, "EF", 2, done), HostError::none);
  ASSERT_EQ(files().readAt(handle, 17, bytes, 3, done), HostError::none);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(files().readAt(handle, 1000, bytes, 3, done), HostError::none);
  EXPECT_EQ(done, 0u);
  // Which error a negative offset gives is left open. The final comparison also shows that the
  // refused "G" changed no byte.
  EXPECT_NE(files().writeAt(handle, -1, "G", 1, done), HostError::none);
  EXPECT_NE(files().readAt(handle, -1, bytes, 1, done), HostError::none);
  ASSERT_EQ(files().close(handle), HostError::none);
  EXPECT_EQ(room().read("F.MAK"),
            "0123AB6789Dbcde"
            "EF");
}

TEST_P(FileSystemContract, ListsTheRegularFilesOfADirectoryThatIsThere) {
  room().write("A.MAK", "x");
  room().write("b.sts", "x");
  // A directory whose name ends like a makefile's must still be left out: the kind of entry
  // decides, not its name.
  room().makeDirectory("SUB.MAK");
  room().write("plain", "x");
  // Both results start as the opposite of what is expected, so a listing that sets neither fails
  // the test.
  HostError error = HostError::other;
  bool found = false;
  EXPECT_EQ(listed(room().path(""), error, found),
            (std::vector<std::string>{"A.MAK", "b.sts", "plain"}));
  EXPECT_EQ(error, HostError::none);
  EXPECT_TRUE(found);
  // A directory that is not there, or a path through a file, holds no
  // project, and says so without an error.
  for (const std::string& path :
       {room().path("nowhere/"), room().path("plain/"),
        room().path("no/such/dir/")}) {
    found = true;
    EXPECT_TRUE(listed(path, error, found).empty()) << path;
    EXPECT_EQ(error, HostError::none) << path;
    EXPECT_FALSE(found) << path;
  }
}

TEST_P(FileSystemContract, StatusTellsTheFileItsSizeAndItsChange) {
  room().write("A.MAK", "abc");
  room().write("B.MAK", "abc");
  const auto statusOf = [&](const std::string& name) {
    FileHandle handle = -1;
    FileStatus status;
    // EXPECT is needed here because the ASSERT macros return without a value, which a lambda
    // returning a status cannot do.
    EXPECT_EQ(files().openForReading(room().path(name), handle, status),
              HostError::none);
    EXPECT_EQ(files().close(handle), HostError::none);
    return status;
  };
  const FileStatus first = statusOf("A.MAK");
  EXPECT_EQ(first, statusOf("A.MAK"));
  EXPECT_EQ(first.size, 3);
  const FileStatus other = statusOf("B.MAK");
  EXPECT_EQ(first.device, other.device);
  EXPECT_NE(first.fileId, other.fileId);
  // One byte more changes the size from 3 to 4, so the difference does not hang on how finely the
  // clock tells two writes apart.
  room().write("A.MAK", "abcd");
  const FileStatus grown = statusOf("A.MAK");
  EXPECT_NE(grown, first);
  EXPECT_EQ(grown.size, 4);
}

TEST_P(FileSystemContract, RefusesWhatIsNoFileToOpen) {
  room().write("A.MAK", "x");
  room().makeDirectory("DIR.MAK");
  room().write("RO.MAK", "x");
  room().makeReadOnly("RO.MAK");
  struct Case {
    std::string name;
    HostError reading;
    HostError writing;
  };
  for (const Case& c : {
           Case{"NONE.MAK", HostError::fileNotFound, HostError::fileNotFound},
           Case{"nodir/A.MAK", HostError::pathNotFound,
                HostError::pathNotFound},
           Case{"DIR.MAK", HostError::accessDenied, HostError::accessDenied},
           Case{"RO.MAK", HostError::none, HostError::accessDenied},
       }) {
    FileHandle handle = -1;
    FileStatus status;
    const HostError reading =
        files().openForReading(room().path(c.name), handle, status);
    EXPECT_EQ(reading, c.reading) << c.name;
    // A handle exists only after a successful open; closing it here keeps the reading handle from
    // staying open during the attempt to write.
    if (reading == HostError::none) files().close(handle);
    const HostError writing =
        files().openForWriting(room().path(c.name), handle, status);
    EXPECT_EQ(writing, c.writing) << c.name;
    if (writing == HostError::none) files().close(handle);
  }
}

TEST_P(FileSystemContract, AFileWithoutHolesIsStoredToItsEnd) {
  room().write("A.MAK", std::string(5000, 'a'));
  FileHandle handle = -1;
  FileStatus status;
  ASSERT_EQ(files().openForReading(room().path("A.MAK"), handle, status),
            HostError::none);
  // 5000 is no multiple of 4096, so an answer rounded up to a whole block, 8192, would fail.
  EXPECT_EQ(files().storedUpTo(handle, 0), 5000);
  EXPECT_EQ(files().storedUpTo(handle, 4096), 5000);
  // From the end on nothing is stored.
  EXPECT_EQ(files().storedUpTo(handle, 5000), 5000);
  // Past the end the offset asked for comes back, not the smaller file size.
  EXPECT_EQ(files().storedUpTo(handle, 6000), 6000);
  EXPECT_EQ(files().close(handle), HostError::none);
}

// The double, its files in memory.
class FakeSubject final : public ContractSubject {
 public:
  FakeSubject() { host_.addDirectory("room"); }
  FileSystem& fileSystem() override { return host_; }
  std::string path(const std::string& name) const override {
    return "room/" + name;
  }
  void write(const std::string& name, const std::string& bytes) override {
    host_.addFile(path(name), bytes);
  }
  std::string read(const std::string& name) const override {
    return host_.fileBytes(path(name));
  }
  void makeDirectory(const std::string& name) override {
    host_.addDirectory(path(name));
  }
  // The file must have been written before, since its own bytes are read and stored again with the
  // flag off.
  void makeReadOnly(const std::string& name) override {
    host_.addFile(path(name), read(name), false);
  }

 private:
  FakeHost host_;
};

INSTANTIATE_TEST_SUITE_P(Double, FileSystemContract,
                         ::testing::Values(fakeContractHost()),
                         contractCaseName);

}  // namespace

ContractHost fakeContractHost() {
  // Each call makes a new subject with its own host, so files left by one are not seen by the
  // next.
  return {"TestDouble", [] { return std::make_unique<FakeSubject>(); }};
}

}  // namespace pwb::testing
