// Another program changes a makefile in place while the run waits between
// its scan and its rewrite, the size kept and the time within the clock's
// step, on the file systems whose times cannot show such a change: a time
// of whole seconds (ext4 made with 128-byte inodes, or any file whose time
// has no part of a second), FAT's two seconds. Only the bytes can show it:
// the run must read the line back, with the line end before it, and end
// with 75, writing nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/disk_image.h"
#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/held_run.h"
#include "tests/loop_ext4.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

// Where the project lives.
enum class Place { wholeSecondTimeHere, ext4WholeSeconds, fat16 };

struct Change {
  const char* name;
  bool objrub;
  std::string before;
  std::string changed;  // the same size
  std::string report;   // up to the failure
};

struct ChangeCase {
  Change change;
  Place place;
  friend void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.change.name;
  }
};

const std::vector<Change> changes = {
    // Only the bytes before the line change: it reads as found where it
    // was, but begins no line there any more.
    {"ObjrubLineNoLongerBegun", true, "AB\r\n#$(OBJS)\r\n", "AB::#$(OBJS)\r\n",
     testing::objrubHeader("proj/*.MAK", 1) + testing::zone("A.MAK") +
         testing::positionField(5)},
    {"ModsetLineNoLongerBegun", false, "CC = cl\r\nDEBUG = 0\r\n",
     "CC = clX:DEBUG = 0\r\n",
     testing::modsetHeader("proj/", 1, 0) + testing::zone("A.MAK")},
    // The line moved: where it was stands another of the same length.
    {"ObjrubLinesSwapped", true, "x\r\n#$(OBJS)\r\nyyyyyyyy\r\nEND\r\n",
     "x\r\nyyyyyyyy\r\n#$(OBJS)\r\nEND\r\n",
     testing::objrubHeader("proj/*.MAK", 1) + testing::zone("A.MAK") +
         testing::positionField(4)},
    {"ModsetLinesSwapped", false, "x\r\nDEBUG = 0\r\nyyyyyyyyy\r\n",
     "x\r\nyyyyyyyyy\r\nDEBUG = 0\r\n",
     testing::modsetHeader("proj/", 1, 0) + testing::zone("A.MAK")},
};

// Changes the file's bytes in place and puts its time back: as a change
// made within the step of a coarse clock shows.
void changeKeepingTheTime(const std::string& path, const std::string& bytes) {
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ChangedUnderTheRun : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedUnderTheRun, EndsWith75AndWritesNothing) {
  const Change& change = GetParam().change;
  ScratchDirectory scratch;
  std::unique_ptr<testing::LoopExt4> ext4;
  std::unique_ptr<testing::DiskImage> fat;
  std::string root = scratch.path();
  switch (GetParam().place) {
    case Place::wholeSecondTimeHere:
      break;
    case Place::ext4WholeSeconds:
      ext4 = std::make_unique<testing::LoopExt4>(
          scratch, testing::LoopExt4::Layout{.inodeSize = 128});
      if (!ext4->reason().empty()) GTEST_SKIP() << ext4->reason();
      root = ext4->path("");
      break;
    case Place::fat16:
      if (const auto why =
              testing::imageUnavailable(testing::ImageFormat::fat16))
        GTEST_SKIP() << *why;
      fat = std::make_unique<testing::DiskImage>(testing::ImageFormat::fat16,
                                                 16 << 20);
      root = fat->mountPoint();
      break;
  }
  ASSERT_EQ(::mkdir((root + "/proj").c_str(), 0755), 0);
  const std::string file = root + "/proj/A.MAK";
  testing::writeWholeFile(file, change.before);
  if (GetParam().place == Place::wholeSecondTimeHere)
    testing::setModificationTime(file, 1'700'000'000);

  std::vector<std::string> command = {change.objrub ? OBJRUB_PATH
                                                    : MODSET_PATH};
  if (!change.objrub) command.emplace_back("/1");
  command.emplace_back("proj");
  testing::HeldRun run(root, command);
  ASSERT_TRUE(run.waitUntilHeld());
  changeKeepingTheTime(file, change.changed);
  const testing::ProgramResult result = run.release();

  EXPECT_EQ(result.exitCode, 255);
  testing::expectFailureReport(result.output, change.report, 75,
                               change.objrub ? "OBJRUB" : "MODSET");
  EXPECT_EQ(result.errors, std::string(change.objrub ? "objrub" : "modset") +
                               ": proj/A.MAK: cannot rewrite: it changed "
                               "since it was read (error 75)\n");
  EXPECT_EQ(testing::readWholeFile(file), change.changed);
}

std::vector<ChangeCase> changeCases() {
  std::vector<ChangeCase> cases;
  for (const Place place :
       {Place::wholeSecondTimeHere, Place::ext4WholeSeconds, Place::fat16})
    for (const Change& change : changes) cases.push_back({change, place});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(CoarseClocks, ChangedUnderTheRun,
                         ::testing::ValuesIn(changeCases()),
                         [](const ::testing::TestParamInfo<ChangeCase>& param) {
                           const char* place =
                               param.param.place == Place::wholeSecondTimeHere
                                   ? "WholeSecondTime"
                               : param.param.place == Place::ext4WholeSeconds
                                   ? "Ext4Inodes128"
                                   : "Fat16";
                           return std::string(param.param.change.name) + "On" +
                                  place;
                         });

}  // namespace
}  // namespace pwb
