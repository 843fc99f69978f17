// What the tools do on each disk image beyond the end-to-end tables: names
// as the file system spells them (a name a DOS program wrote among them),
// a disk that fills up under a rewrite, a disk that is full before the run,
// the read-only attribute as each mount shows it, and what each file system
// keeps that the same-file check goes by.
#include "tests/disk_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/fat_directory.h"
#include "tests/modset_files.h"
#include "tests/program_runner.h"
#include "tests/reference_model.h"

namespace pwb {
namespace {

using testing::DiskImage;
using testing::ImageFormat;
using testing::ProgramResult;

const std::string objrub = OBJRUB_PATH;
const std::string modset = MODSET_PATH;
const std::string marker = "#$(OBJS)";

std::int64_t smallest(ImageFormat format) {
  // As small as each file system is made, so that filling one is quick:
  // FAT16 needs its 4,085 clusters and FAT32 its 65,525.
  return (format == ImageFormat::fat32   ? 34
          : format == ImageFormat::fat16 ? 16
                                         : 4)
         << 20;
}

class OnImage : public ::testing::TestWithParam<ImageFormat> {
 protected:
  void SetUp() override {
    if (const auto why = testing::imageUnavailable(GetParam()))
      GTEST_SKIP() << *why;
    // As root a mount must work; an ordinary user may not be let mount.
    if (::geteuid() == 0) return;
    try {
      DiskImage probe(GetParam(), smallest(GetParam()));
    } catch (const std::runtime_error& failure) {
      GTEST_SKIP() << "mounting as an ordinary user failed: " << failure.what();
    }
  }

  // A fresh image of the test's file system with the directory proj.
  void makeImage(std::int64_t bytes, const std::string& options = "") {
    image_ = std::make_unique<DiskImage>(GetParam(), bytes, options);
    guard_ = std::make_unique<testing::StuckDriverGuard>(*image_, 60);
    proj_ = image_->mountPoint() + "/proj";
    ASSERT_EQ(::mkdir(proj_.c_str(), 0755), 0);
  }

  void TearDown() override {
    guard_.reset();
    image_.reset();
  }

  std::string inProj(const std::string& name) const {
    return proj_ + "/" + name;
  }

  // The names the mount lists in proj, of regular files.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(proj_))
      if (entry.is_regular_file()) names.push_back(entry.path().filename());
    return names;
  }

  // Writes whatever fits until the disk says it is full.
  void fillTheDisk() {
    const int fd = ::open((image_->mountPoint() + "/FILL").c_str(),
                          O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 20, 'f');
    off_t at = 0;
    for (std::size_t size = chunk.size(); size > 0;) {
      const ssize_t n = ::pwrite(fd, chunk.data(), size, at);
      if (n > 0) {
        at += n;
      } else {
        size /= 2;
      }
    }
    ::close(fd);
    filled_ = at;
  }

  std::unique_ptr<DiskImage> image_;
  std::unique_ptr<testing::StuckDriverGuard> guard_;
  std::string proj_;
  off_t filled_ = 0;
};

TEST_P(OnImage, NamesAreShownAsTheFileSystemSpellsThem) {
  makeImage(smallest(GetParam()));
  for (const char* name :
       {"lower.mak", "Mixed.Mak", "UPPER.MAK", "A.MAK", "a.mak", "hello.mak"})
    testing::writeWholeFile(inProj(name), marker + "\r\n");
  if (testing::isFat(GetParam())) {
    // The entry a DOS program leaves that created hello.mak: its 8.3 name
    // in capitals, no long name.
    image_->unmount();
    testing::keepOnlyShortName(image_->imagePath(), "proj/hello.mak",
                               "HELLO.MAK");
    image_->mount();
  }
  const std::vector<std::string> names = listed();
  const bool sensesCase = std::count(names.begin(), names.end(), "a.mak") == 1;
  std::printf("%s lists: ", testing::imageFormatName(GetParam()));
  for (const std::string& name : names) std::printf("%s ", name.c_str());
  std::printf("\n");
  // A.MAK and a.mak are one file where names ignore case, spelled as
  // first written; and DOS's HELLO.MAK keeps its capitals.
  EXPECT_EQ(sensesCase, GetParam() == ImageFormat::ntfs);
  EXPECT_EQ(std::count(names.begin(), names.end(), "A.MAK"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(),
                       testing::isFat(GetParam()) ? "HELLO.MAK" : "hello.mak"),
            1);

  const ProgramResult result = testing::runProgramIn(proj_, objrub, {});
  const std::vector<std::string> order =
      testing::referenceListing(names, ".MAK");
  std::string report =
      testing::objrubHeader("./*.MAK", static_cast<int>(order.size()));
  for (const std::string& name : order)
    report += testing::zone(name) + "     1 - Updated\r\n";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, report + "ok\r\n");
  for (const std::string& name : order)
    EXPECT_EQ(testing::readWholeFile(inProj(name)), "        \r\n") << name;
}

// A tool whose one rewrite lengthens the last makefile of a full disk.
struct FillingCase {
  const char* name;
  const std::string* program;
  std::vector<std::string> arguments;
  std::string lastLine;      // without a line end: the rewrite adds CR LF
  std::string replacement;   // what the tool makes of it
  std::string reportBefore;  // A.MAK's part of the report before it fails
  std::string header;
  std::string printedResult;  // what follows once its line is handed over
};

TEST_P(OnImage, AFileThatFillsTheDiskEndsWith61AndTearsNothing) {
  const FillingCase cases[] = {
      {"Objrub",
       &objrub,
       {},
       marker,
       "        ",
       testing::zone("A.MAK") + testing::positionField(65536 - 8 + 1),
       testing::objrubHeader("./*.MAK", 2),
       " - Updated\r\n"},
      {"Modset",
       &modset,
       {"/1"},
       testing::mak0,
       testing::mak1,
       testing::zone("A.MAK"),
       testing::modsetHeader("./", 2, 0),
       testing::zone("UPDATED")},
  };
  for (const FillingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 64 KiB, whole clusters on every one of these file systems.
    std::string a;
    while (a.size() + 72 + c.lastLine.size() <= 65536)
      a += std::string(70, 'a') + "\r\n";
    a += std::string(65536 - a.size() - c.lastLine.size() - 2, 'b') + "\r\n";
    a += c.lastLine;
    ASSERT_EQ(a.size(), 65536u);
    const std::string b = "x\r\n" + c.lastLine + "\r\ny\r\n";
    // A fresh disk each time: fusefat mixes up the clusters of a file that
    // is truncated and written again.
    guard_.reset();
    makeImage(smallest(GetParam()));
    testing::writeWholeFile(inProj("A.MAK"), a);
    testing::writeWholeFile(inProj("B.MAK"), b);
    fillTheDisk();

    const ProgramResult result =
        testing::runProgramIn(proj_, *c.program, c.arguments);
    EXPECT_EQ(result.exitCode, 255);
    // The line waits for the writer's close, which comes after the result
    // is printed: the failure may follow it.
    const std::string module =
        c.name == std::string("Objrub") ? "OBJRUB" : "MODSET";
    const std::string line =
        result.output.substr(0, result.output.find("\r\nError"));
    EXPECT_TRUE(line == c.header + c.reportBefore ||
                line == c.header + c.reportBefore + c.printedResult)
        << result.output;
    testing::expectFailureReport(result.output, line, 61, module);
    // As it was, or its line rewritten as far as the disk took it.
    std::string whole = a;
    std::vector<testing::ByteSpan> spans;
    const testing::ReferenceLine last = testing::referenceLines(a).lines.back();
    spans.push_back(testing::referenceRewrite(whole, last, c.replacement));
    testing::RewriteStates states(1);
    const std::string now = testing::readWholeFile(inProj("A.MAK"));
    EXPECT_EQ(states.check(a, whole, spans, now), "");
    const std::size_t start = 65536 - c.lastLine.size();
    std::size_t taken = 0;
    while (start + taken < std::min(now.size(), whole.size()) &&
           now[start + taken] == whole[start + taken] &&
           (taken >= c.lastLine.size() ||
            whole[start + taken] != a[start + taken]))
      ++taken;
    std::printf("%s, %s: the disk took %zu of the rewrite's %zu bytes\n",
                testing::imageFormatName(GetParam()), c.name, taken,
                c.lastLine.size() + 2);
    EXPECT_EQ(testing::readWholeFile(inProj("B.MAK")), b);
    EXPECT_EQ(static_cast<off_t>(
                  std::filesystem::file_size(image_->mountPoint() + "/FILL")),
              filled_);
  }
}

TEST_P(OnImage, AFullDiskTakesEveryRewriteInPlace) {
  // The rewrites keep every file's length: a full disk gives the same
  // reports and bytes as the machine's own file system.
  makeImage(smallest(GetParam()));
  testing::ScratchDirectory peer;
  testing::copyFiles(SAMPLE_DIR, peer.file("sample"));
  testing::copyFiles(SAMPLE_DIR, inProj("sample"));
  fillTheDisk();
  const std::vector<std::pair<const std::string*, std::vector<std::string>>>
      runs = {{&objrub, {"sample"}},
              {&modset, {"/1", "sample"}},
              {&modset, {"/0", "sample"}}};
  for (const auto& [program, arguments] : runs) {
    const ProgramResult there =
        testing::runProgramIn(proj_, *program, arguments);
    const ProgramResult here =
        testing::runProgramIn(peer.path(), *program, arguments);
    EXPECT_EQ(there.exitCode, 0) << there.output;
    EXPECT_EQ(there.output, here.output);
    for (const auto& entry :
         std::filesystem::directory_iterator(peer.file("sample"))) {
      const std::string name = entry.path().filename();
      EXPECT_EQ(testing::readWholeFile(inProj("sample/" + name)),
                testing::readWholeFile(entry.path()))
          << name;
    }
  }
}

TEST_P(OnImage, TheReadOnlyAttributeCountsWhereTheMountShowsIt) {
  // DOS's read-only attribute, set as the file system keeps it. A run can
  // only see what the mount shows: where a file that has the attribute
  // still shows its write bits, it is rewritten like any other.
  if (GetParam() == ImageFormat::exfat)
    GTEST_SKIP() << "no tool here sets exFAT's read-only attribute, and "
                    "exfat-fuse shows no attribute";
  makeImage(smallest(GetParam()));
  testing::writeWholeFile(inProj("A.MAK"), "x\r\n" + marker + "\r\n");
  if (testing::isFat(GetParam())) {
    image_->unmount();
    testing::addFatAttributes(image_->imagePath(), "proj/A.MAK",
                              testing::fatReadOnly);
    image_->mount();
  } else {
    // ntfs-3g's view of the file's DOS attributes: read-only and archive.
    const unsigned char attributes[4] = {0, 0, 0, 0x21};
    ASSERT_EQ(::setxattr(inProj("A.MAK").c_str(), "system.ntfs_attrib_be",
                         attributes, sizeof attributes, 0),
              0)
        << std::strerror(errno);
  }
  struct stat st;
  ASSERT_EQ(::stat(inProj("A.MAK").c_str(), &st), 0);
  const bool shown = (st.st_mode & 0222) == 0;
  std::printf("%s through %s: the read-only attribute is %s\n",
              testing::imageFormatName(GetParam()),
              testing::imageDriverName(GetParam()),
              shown ? "shown" : "not shown: the file keeps its write bits");
  const ProgramResult result = testing::runProgramIn(proj_, objrub, {});
  const std::string header = testing::objrubHeader("./*.MAK", 1);
  if (shown) {
    EXPECT_EQ(result.exitCode, 255);
    testing::expectFailureReport(result.output, header + "A.MAK              4",
                                 75, "OBJRUB");
    EXPECT_EQ(testing::readWholeFile(inProj("A.MAK")),
              "x\r\n" + marker + "\r\n");
  } else {
    EXPECT_EQ(result.output,
              header + "A.MAK              4 - Updated\r\nok\r\n");
    EXPECT_EQ(testing::readWholeFile(inProj("A.MAK")), "x\r\n        \r\n");
  }
}

// ntfs-3g alone can map write bits to the attribute.
class OnNtfs : public OnImage {};

TEST_P(OnNtfs, WithPermissionsChmodIsTheReadOnlyAttribute) {
  // Mounted with its permissions option, ntfs-3g keeps modes, and a file
  // without write bits gets the read-only attribute: a run fails with 75.
  makeImage(smallest(GetParam()), "permissions");
  testing::writeWholeFile(inProj("A.MAK"), "x\r\n" + marker + "\r\n");
  ASSERT_EQ(testing::makeReadOnly({inProj("A.MAK")}), "");
  struct stat st;
  ASSERT_EQ(::stat(inProj("A.MAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  unsigned char attributes[4] = {};
  ASSERT_EQ(::getxattr(inProj("A.MAK").c_str(), "system.ntfs_attrib_be",
                       attributes, sizeof attributes),
            4);
  EXPECT_TRUE(attributes[3] & 0x01);
  const ProgramResult result = testing::runProgramIn(proj_, objrub, {});
  EXPECT_EQ(result.exitCode, 255);
  testing::expectFailureReport(
      result.output,
      testing::objrubHeader("./*.MAK", 1) + "A.MAK              4", 75,
      "OBJRUB");
  EXPECT_EQ(testing::readWholeFile(inProj("A.MAK")), "x\r\n" + marker + "\r\n");
}

TEST_P(OnImage, WhatTheSameFileCheckCanGoBy) {
  // The check compares the file's id, size and modification time with the
  // scan's. Whatever the file system makes of the id and the time, a file
  // put in another's place must show another id, and one that grew must
  // show its size; the rest is said for the README.
  makeImage(smallest(GetParam()));
  const std::string a = inProj("A.MAK");
  testing::writeWholeFile(a, "x\r\n");
  struct stat first;
  ASSERT_EQ(::stat(a.c_str(), &first), 0);
  testing::writeWholeFile(inProj("A.NEW"), "y\r\n");
  ASSERT_EQ(::rename(inProj("A.NEW").c_str(), a.c_str()), 0);
  struct stat replaced;
  ASSERT_EQ(::stat(a.c_str(), &replaced), 0);
  EXPECT_NE(replaced.st_ino, first.st_ino);

  // A time with nanoseconds, as it reads back.
  const struct timespec set[2] = {{946684801, 123456789},
                                  {946684801, 123456789}};
  ::utimensat(AT_FDCWD, a.c_str(), set, 0);
  struct stat timed;
  ASSERT_EQ(::stat(a.c_str(), &timed), 0);
  // A write a moment later, in place.
  ::usleep(300000);
  const int fd = ::open(a.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, "z", 1, 0), 1);
  ASSERT_EQ(::pwrite(fd, "zz\r\n", 4, 0), 4);
  ::close(fd);
  struct stat written;
  ASSERT_EQ(::stat(a.c_str(), &written), 0);
  EXPECT_EQ(written.st_size, 4);

  image_->unmount();
  image_->mount();
  struct stat remounted;
  ASSERT_EQ(::stat(a.c_str(), &remounted), 0);
  std::printf(
      "%s through %s: file ids %llu, then %llu for the file put in its "
      "place, %llu after a new mount; 1:00:01.123456789 reads back as "
      ":%02lld.%09ld; a write stamps %s\n",
      testing::imageFormatName(GetParam()),
      testing::imageDriverName(GetParam()),
      static_cast<unsigned long long>(first.st_ino),
      static_cast<unsigned long long>(replaced.st_ino),
      static_cast<unsigned long long>(remounted.st_ino),
      static_cast<long long>(timed.st_mtim.tv_sec % 60), timed.st_mtim.tv_nsec,
      written.st_mtim.tv_sec == timed.st_mtim.tv_sec &&
              written.st_mtim.tv_nsec == timed.st_mtim.tv_nsec
          ? "no time"
          : "its time");
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, OnNtfs, ::testing::Values(ImageFormat::ntfs),
    [](const ::testing::TestParamInfo<ImageFormat>& param) {
      return std::string(testing::imageFormatName(param.param));
    });

INSTANTIATE_TEST_SUITE_P(
    FileSystems, OnImage, ::testing::ValuesIn(testing::allImageFormats),
    [](const ::testing::TestParamInfo<ImageFormat>& param) {
      return std::string(testing::imageFormatName(param.param));
    });

}  // namespace
}  // namespace pwb
