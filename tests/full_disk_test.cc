// The built programs on a real, full file system: a small ext4 with 1 KiB
// blocks on a loop device, or a small tmpfs, every block taken before the
// run. Rewriting a line needs no new block; writing back the bytes of a
// sparse file's hole would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "tests/expected_report.h"
#include "tests/loop_ext4.h"
#include "tests/objrub_files.h"
#include "tests/program_runner.h"
#include "tests/sparse_file.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

const std::string objrub = OBJRUB_PATH;
const std::string modset = MODSET_PATH;
const std::string& marker = testing::markerLine;
const std::string& blank = testing::blankLine;

TEST(FullDisk, MarkersAcrossAHoleAreBlankedWithoutANewBlock) {
  ScratchDirectory scratch;
  testing::LoopExt4 disk(scratch);
  if (!disk.reason().empty()) GTEST_SKIP() << disk.reason();
  ::mkdir(disk.path("p").c_str(), 0755);
  // Two markers, a hole up to byte 8161, then the rest of a line, two
  // markers and an end: all four markers in one block, the hole between
  // them. And a makefile without a hole, whose first three markers go in
  // one write.
  const std::string sparse = disk.path("p/A.MAK");
  testing::writeWithHole(sparse, marker + marker, 8161,
                         "\r\n" + marker + marker + "END\r\n");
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

// A tmpfs of a few pages mounted for the test's lifetime; its holes are
// pages. Mounting it needs root: where it cannot be, `reason` says why.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const ScratchDirectory& scratch)
      : mount_(scratch.file("tmpfs")) {
    if (::geteuid() != 0) {
      reason_ = "mounting a tmpfs needs root";
      return;
    }
    ::mkdir(mount_.c_str(), 0755);
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + mount_ +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0) {
      reason_ = "no tmpfs could be mounted here";
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_)
      (void)!std::system(("umount '" + mount_ + "' >/dev/null 2>&1").c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  const std::string& reason() const { return reason_; }
  std::string path(const std::string& name) const {
    return mount_ + "/" + name;
  }
  // Takes every page that is left.
  void fill() const {
    std::ofstream filler(path("FILLER"), std::ios::binary);
    const std::string page(4096, 'f');
    while (filler.write(page.data(), 4096)) filler.flush();
  }

 private:
  std::string mount_;
  std::string reason_;
  bool mounted_ = false;
};

// A line of interest whose text a hole splits, on a full disk: the line's
// text bytes are written where they stand, its hole stays a hole (the file
// keeps the blocks it had), and the run ends well.
struct SplitLine {
  const char* name;
  friend void PrintTo(const SplitLine& c, std::ostream* out) { *out << c.name; }
  bool objrub;
  std::string head;  // the text before the hole
  std::string tail;  // after it, with its line end
  std::string newHead;
  std::string newTail;
  bool onTmpfs;
};

class SplitByAHole : public ::testing::TestWithParam<SplitLine> {};

TEST_P(SplitByAHole, IsRewrittenInItsTextAloneOnAFullDisk) {
  const SplitLine& c = GetParam();
  ScratchDirectory scratch;
  std::unique_ptr<testing::LoopExt4> ext4;
  std::unique_ptr<SmallTmpfs> tmpfs;
  std::function<std::string(const std::string&)> path;
  if (c.onTmpfs) {
    tmpfs = std::make_unique<SmallTmpfs>(scratch);
    if (!tmpfs->reason().empty()) GTEST_SKIP() << tmpfs->reason();
    path = [&](const std::string& name) { return tmpfs->path(name); };
  } else {
    ext4 = std::make_unique<testing::LoopExt4>(scratch);
    if (!ext4->reason().empty()) GTEST_SKIP() << ext4->reason();
    path = [&](const std::string& name) { return ext4->path(name); };
  }
  // The head ends a block, the hole is the next, the tail begins the one
  // after: a page where the disk is tmpfs.
  const std::int64_t block = c.onTmpfs ? 4096 : 1024;
  ::mkdir(path("p").c_str(), 0755);
  const std::string file = path("p/A.MAK");
  const std::string first(static_cast<std::size_t>(block) - 2 - c.head.size(),
                          'x');
  const std::string before = first + "\r\n" + c.head;
  testing::writeWithHole(file, before, 2 * block, c.tail + "END\r\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const blkcnt_t blocks = st.st_blocks;
  ASSERT_LT(blocks * 512, 3 * block) << "no hole was made";
  if (c.onTmpfs) {
    tmpfs->fill();
  } else {
    ext4->fill();
  }

  const testing::ProgramResult result =
      c.objrub ? testing::runProgramIn(path(""), objrub, {"p"})
               : testing::runProgramIn(path(""), modset, {"/1", "p"});
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(result.errors, "");
  const std::int64_t position =
      block - static_cast<std::int64_t>(c.head.size()) + 1;
  EXPECT_EQ(result.output,
            c.objrub
                ? testing::objrubHeader("p/*.MAK", 1) + testing::zone("A.MAK") +
                      testing::positionField(position) + " - Updated\r\nok\r\n"
                : testing::modsetHeader("p/", 1, 0) +
                      testing::modsetRow("A.MAK", "UPDATED") + "ok\r\n");
  const std::string hole(static_cast<std::size_t>(block), '\0');
  EXPECT_EQ(testing::readWholeFile(file),
            first + "\r\n" + c.newHead + hole + c.newTail + "END\r\n");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_blocks, blocks) << "the hole was written";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitByAHole,
    ::testing::Values(SplitLine{"ObjrubOnExt4", true, "#$(O", "BJS)\r\n",
                                "    ", "    \r\n", false},
                      SplitLine{"ModsetOnExt4", false, "DEBU", "G = 0\r\n",
                                "DEBU", "G = 1\r\n", false},
                      SplitLine{"ObjrubOnTmpfs", true, "#$(O", "BJS)\r\n",
                                "    ", "    \r\n", true},
                      SplitLine{"ModsetOnTmpfs", false, "DEBU", "G = 0\r\n",
                                "DEBU", "G = 1\r\n", true}),
    [](const ::testing::TestParamInfo<SplitLine>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
