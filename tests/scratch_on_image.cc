// With PWB_TEST_IMAGE naming a file system ("fat16", "exfat", "ntfs"), the
// scratch directories of a test program are made on a fresh disk image of
// it, mounted for the whole program, so that the program's end-to-end
// tables run on that file system as they run on the machine's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/disk_image.h"
#include "tests/program_runner.h"

namespace pwb::testing {
namespace {

std::int64_t imageBytes(ImageFormat format) {
  // Room for the tables' projects; FAT32 wants more clusters than a small
  // image has.
  return (format == ImageFormat::fat32 ? 40 : 16) << 20;
}

// Why FIFOs and symbolic links cannot be made on the mounted file system;
// empty when they can.
std::string specialFilesMissing(const std::string& directory,
                                const std::string& fileSystem) {
  const std::string fifo = directory + "/FIFO";
  const std::string link = directory + "/LINK";
  struct stat st;
  const bool fifos = ::mkfifo(fifo.c_str(), 0644) == 0 &&
                     ::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  const bool links = ::symlink("FIFO", link.c_str()) == 0 &&
                     ::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (fifos && links) return "";
  return fileSystem + " holds no " +
         (fifos   ? "symbolic links"
          : links ? "FIFOs"
                  : "FIFOs or links");
}

// Whether taking a file's write bits away shows in its status.
bool keepsWriteBits(const std::string& directory) {
  const std::string file = directory + "/BITS";
  writeWholeFile(file, "x");
  struct stat st;
  return ::chmod(file.c_str(), 0444) == 0 && ::stat(file.c_str(), &st) == 0 &&
         (st.st_mode & 0222) == 0;
}

// Where a write made after a read on the same descriptor lands; -1 when it
// lands where it was aimed. Some drivers keep a file position of their own
// and get this wrong, and a rewrite that reads back through its
// descriptor then goes astray: this says so in the log of the failing
// tables.
long writeAfterReadLandsAt(const std::string& directory) {
  const std::string file = directory + "/SEEK";
  std::string bytes(600, 'a');
  writeWholeFile(file, bytes);
  const int fd = ::open(file.c_str(), O_RDWR);
  char buffer[10];
  const bool done = fd >= 0 && ::pread(fd, buffer, sizeof buffer, 0) == 10 &&
                    ::pwrite(fd, "#####", 5, 100) == 5;
  if (fd >= 0) ::close(fd);
  const std::string now = readWholeFile(file);
  if (!done || now.compare(100, 5, "#####") == 0) return -1;
  const auto at = now.find('#');
  return at == std::string::npos ? static_cast<long>(now.size())
                                 : static_cast<long>(at);
}

// A test may take this long on an image; a driver that has not answered
// by then is stuck.
constexpr double stuckSeconds = 60;

class ScratchOnImage final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("PWB_TEST_IMAGE");
    if (!name || !*name) return;
    const auto format = imageFormatNamed(name);
    if (!format) {
      ADD_FAILURE() << "PWB_TEST_IMAGE names no file system: " << name;
      return;
    }
    if (const auto why = imageUnavailable(*format)) {
      std::cout << "Skipped on this machine: " << *why << "\n";
      GTEST_SKIP() << *why;
    }
    format_ = *format;
    try {
      image_ = std::make_unique<DiskImage>(*format, imageBytes(*format));
    } catch (const std::runtime_error& failure) {
      if (::geteuid() == 0) {
        ADD_FAILURE() << failure.what();
        return;
      }
      std::cout << "Skipped on this machine: mounting as an ordinary user "
                   "failed: "
                << failure.what() << "\n";
      GTEST_SKIP() << failure.what();
    }
    const std::string fileSystem = std::string(imageFormatName(*format)) +
                                   " through " + imageDriverName(*format);
    ScratchFileSystem& scratch = scratchFileSystem();
    scratch.root = image_->mountPoint();
    // fusefat loops for ever unlinking a file that was truncated and
    // written again, as some tests leave one; the image goes as a whole.
    scratch.keepScratch = true;
    const std::string probe = scratch.root + "/probe";
    ::mkdir(probe.c_str(), 0755);
    scratch.noSpecialFiles = specialFilesMissing(probe, fileSystem);
    if (keepsWriteBits(probe)) {
      scratch.makeReadOnly = nullptr;  // chmod, as everywhere
    } else {
      // None of these drivers shows DOS's read-only attribute either
      // (disk_image_test.cc): a file that has it is listed with its write
      // bits and written like any other.
      scratch.makeReadOnly = [fileSystem](const std::vector<std::string>&) {
        return fileSystem +
               " shows no read-only attribute: chmod a-w leaves the write "
               "bits, and the file stays writable";
      };
    }
    if (const long at = writeAfterReadLandsAt(probe); at >= 0)
      std::cout << "Note: " << fileSystem
                << " puts a write made after a read on the same descriptor "
                   "elsewhere: 5 bytes written at offset 100 of a 600-byte "
                   "file, after a read of its first 10, landed at "
                << at << ", and the write said it had written them all\n";
    std::error_code ignored;
    std::filesystem::remove_all(probe, ignored);
    std::cout << "Scratch directories on " << fileSystem << ", mounted at "
              << scratch.root << "\n";
  }

  void TearDown() override {
    scratchFileSystem() = ScratchFileSystem();
    image_.reset();
  }

  // Each test under a guard; after a stuck driver, the next test gets a
  // fresh image.
  void guard() {
    if (image_)
      guard_ = std::make_unique<StuckDriverGuard>(*image_, stuckSeconds);
  }
  void unguard() {
    const bool fired = guard_ && guard_->fired();
    guard_.reset();
    if (!fired) return;
    image_ = std::make_unique<DiskImage>(format_, imageBytes(format_));
    scratchFileSystem().root = image_->mountPoint();
  }

 private:
  ImageFormat format_ = ImageFormat::fat16;
  std::unique_ptr<DiskImage> image_;
  std::unique_ptr<StuckDriverGuard> guard_;
};

ScratchOnImage* const environment = [] {
  auto* made = new ScratchOnImage;
  ::testing::AddGlobalTestEnvironment(made);
  return made;
}();

class GuardEachTest final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& /*test*/) override {
    environment->guard();
  }
  void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
    environment->unguard();
  }
};

[[maybe_unused]] const bool guarded = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new GuardEachTest);
  return true;
}();

}  // namespace
}  // namespace pwb::testing
