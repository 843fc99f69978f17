// The built programs on a real, full file system: a small ext4 with 1 KiB
// blocks on a loop device, every block taken before the run. Rewriting a
// line needs no new block; writing back the bytes of a sparse file's hole
// would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/expected_report.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

const std::string objrub = OBJRUB_PATH;
const std::string marker = "#$(OBJS)\r\n";
const std::string blank = "        \r\n";

// Runs a command line of the machine's tools, its output out of the way;
// true when it succeeded.
bool succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An ext4 image mounted on a loop device for the test's lifetime. Making it
// needs root, loop devices and mkfs.ext4: where one is missing, `reason`
// says which.
class FullExt4 {
 public:
  explicit FullExt4(const ScratchDirectory& scratch)
      : image_(scratch.file("disk.img")), mount_(scratch.file("mnt")) {
    if (::geteuid() != 0) {
      reason_ = "mounting a loop device needs root";
      return;
    }
    if (!succeeds("command -v mkfs.ext4") || !succeeds("command -v losetup")) {
      reason_ = "mkfs.ext4 or losetup is missing (e2fsprogs, mount)";
      return;
    }
    ::mkdir(mount_.c_str(), 0755);
    if (!succeeds("truncate -s 2M '" + image_ + "'") ||
        !succeeds("mkfs.ext4 -q -F -b 1024 -m 0 -O ^has_journal '" + image_ +
                  "'")) {
      reason_ = "mkfs.ext4 could not make the image";
      return;
    }
    if (!succeeds("mount -o loop '" + image_ + "' '" + mount_ + "'")) {
      reason_ = "no loop device could be mounted here";
      return;
    }
    mounted_ = true;
  }
  ~FullExt4() {
    if (mounted_) (void)succeeds("umount '" + mount_ + "'");
  }
  FullExt4(const FullExt4&) = delete;
  FullExt4& operator=(const FullExt4&) = delete;

  const std::string& reason() const { return reason_; }
  std::string path(const std::string& name) const {
    return mount_ + "/" + name;
  }

  // Takes every block that is left, then makes sure none is.
  void fill() const {
    std::ofstream filler(path("FILLER"), std::ios::binary);
    const std::string block(1024, 'f');
    while (filler.write(block.data(), 1024)) filler.flush();
    ::sync();
    std::ofstream probe(path("PROBE"), std::ios::binary);
    probe << std::string(4096, 'p');
    probe.flush();
    probe.close();
    ::sync();
    struct stat st;
    if (::stat(path("PROBE").c_str(), &st) == 0) {
      EXPECT_EQ(st.st_blocks, 0) << "the disk is not full";
      std::remove(path("PROBE").c_str());
    }
  }

 private:
  std::string image_;
  std::string mount_;
  std::string reason_;
  bool mounted_ = false;
};

TEST(FullDisk, MarkersAcrossAHoleAreBlankedWithoutANewBlock) {
  ScratchDirectory scratch;
  FullExt4 disk(scratch);
  if (!disk.reason().empty()) GTEST_SKIP() << disk.reason();
  ::mkdir(disk.path("p").c_str(), 0755);
  // Two markers, a hole up to byte 8161, then the rest of a line, two
  // markers and an end: all four markers in one block, the hole between
  // them. And a makefile without a hole, whose first three markers go in
  // one write.
  const std::string sparse = disk.path("p/A.MAK");
  {
    std::ofstream out(sparse, std::ios::binary);
    out << marker << marker;
  }
  ASSERT_EQ(::truncate(sparse.c_str(), 8161), 0);
  {
    std::ofstream out(sparse, std::ios::binary | std::ios::app);
    out << "\r\n" << marker << marker << "END\r\n";
  }
  std::ofstream(disk.path("p/B.MAK"), std::ios::binary)
      << marker << marker << marker << marker << "x\r\n";
  const std::string hole(8161 - 20, '\0');
  disk.fill();

  const testing::ProgramResult result =
      testing::runProgramIn(disk.path(""), objrub, {"p"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output,
            testing::objrubHeader("p/*.MAK", 2) + testing::zone("A.MAK") +
                testing::positionField(0x1) + testing::positionField(0xB) +
                testing::positionField(0x1FE4) +
                testing::positionField(0x1FEE) + " - Updated\r\n" +
                testing::zone("B.MAK") + testing::positionField(0x1) +
                testing::positionField(0xB) + testing::positionField(0x15) +
                testing::positionField(0x1F) + " - Updated\r\nok\r\n");
  EXPECT_EQ(testing::readWholeFile(sparse),
            blank + blank + hole + "\r\n" + blank + blank + "END\r\n");
  EXPECT_EQ(testing::readWholeFile(disk.path("p/B.MAK")),
            blank + blank + blank + blank + "x\r\n");
}

}  // namespace
}  // namespace pwb
