/*
 * Runs the shared file system contract on WindowsFileSystem, then checks what Windows adds to it:
 * attributes, drives, devices, sharing between programs, long paths and the spelling that
 * systemPath gives a path. The file tests write real files through ScratchDirectory, call
 * WindowsFileSystem and compare the HostError and FileStatus that come back. Where a test needs
 * another program, it opens the same file itself with CreateFileW, and has to close that handle
 * before the next step can open the file. The last test touches no files: it sends system error
 * codes through windowsHostError and failureNumber and compares the numbers.
 */
#include "common/host/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/files/failure_numbers.h"
#include "tests/file_system_contract.h"
#include "tests/windows/windows_runner.h"

namespace pwb {
namespace {

using testing::contractCaseName;
using testing::FileSystemContract;
using testing::longPath;
using testing::scratchContractHost;
using testing::ScratchDirectory;

// Accepts whatever it is asked about, so a name missing from a listing was left out by
// listDirectory itself.
const FileSystem::NameFilter everyName = [](std::string_view) { return true; };

// Sorts the names by their bytes, so that the order the directory gives them in does not matter:
// "." comes before capitals, capitals before small letters, and UTF-8 characters outside ASCII
// last. The error and `found` go back to the caller as listDirectory set them.
std::vector<std::string> listed(WindowsFileSystem& files,
                                const std::string& path, HostError& error,
                                bool& found) {
  NameList list;
  error = files.listDirectory(path, everyName, list, found);
  std::vector<std::string> names(list.begin(), list.end());
  std::sort(names.begin(), names.end());
  return names;
}

// Replaces the file's whole set of attributes. A failed ASSERT leaves only this helper, not the
// test that called it, though the test is still marked as failed.
void setAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(longPath(path).c_str(), attributes)) << path;
}

// A drive letter that names no drive on this machine.
char missingDrive() {
  // Bit 0 of the mask stands for A, so Q is bit 16; a clear bit means that no drive has the
  // letter.
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter)
    if (!(drives & (1u << (letter - 'A')))) return letter;
  // Reached only when all nine letters from Q to Y are in use.
  return 'B';
}

// Handed to scratchContractHost below as the host's way to make a file read-only. It takes a bare
// path and reports nothing back, unlike setAttributes.
void readOnlyAttribute(const std::string& path) {
  SetFileAttributesW(longPath(path).c_str(), FILE_ATTRIBUTE_READONLY);
}

// Runs the FileSystemContract tests with WindowsFileSystem as their one host; the tests below hold
// only what goes beyond that contract.
INSTANTIATE_TEST_SUITE_P(
    Windows, FileSystemContract,
    ::testing::Values(scratchContractHost<WindowsFileSystem>(
        "WindowsFileSystem", readOnlyAttribute)),
    contractCaseName);

TEST(WindowsFileSystem, ListsPlainFilesWithoutHiddenOrSystemOnes) {
  ScratchDirectory dir;
  for (const char* name :
       {"plain.mak", "Mixed.Mak", "HIDDEN.MAK", "SYSTEM.MAK", "READONLY.MAK",
        ".DOT.MAK", "M\xc3\xbcller.mak", "\xe6\x97\xa5\xe6\x9c\xac.MAK"})
    dir.write(name, "x");
  // A directory with a makefile's name: the filter accepts it, so only its kind can keep it off
  // the list.
  dir.makeDirectory("SUBDIR.MAK");
  // Set after all files are written. The read-only file is expected in the list, the hidden and
  // the system one are not.
  setAttributes(dir.file("HIDDEN.MAK"), FILE_ATTRIBUTE_HIDDEN);
  setAttributes(dir.file("SYSTEM.MAK"), FILE_ATTRIBUTE_SYSTEM);
  setAttributes(dir.file("READONLY.MAK"), FILE_ATTRIBUTE_READONLY);
  WindowsFileSystem files;
  // Both start at the value the test does not expect, so a call that never sets them fails the
  // checks below.
  HostError error = HostError::other;
  bool found = false;
  // Names as the file system spells them, in UTF-8; a name that begins
  // with "." is no hidden file here.
  EXPECT_EQ(listed(files, dir.path(), error, found),
            (std::vector<std::string>{
                ".DOT.MAK", "Mixed.Mak", "M\xc3\xbcller.mak", "READONLY.MAK",
                "plain.mak", "\xe6\x97\xa5\xe6\x9c\xac.MAK"}));
  EXPECT_EQ(error, HostError::none);
  EXPECT_TRUE(found);
}

TEST(WindowsFileSystem, ANameTheSystemRefusesHoldsNoProject) {
  // Beyond what every file system does: a directory text the system calls
  // invalid is a directory that is not there.
  ScratchDirectory dir;
  WindowsFileSystem files;
  HostError error = HostError::other;
  bool found = true;
  // Windows allows no "<" in a name. The result has to look like that of a missing directory, no
  // error and `found` false, and not like a failed listing.
  EXPECT_TRUE(listed(files, dir.file("a<b\\"), error, found).empty());
  EXPECT_EQ(error, HostError::none);
  EXPECT_FALSE(found);
}

TEST(WindowsFileSystem, DriveLetterWithoutADriveIsNoDevice) {
  const std::string drive = std::string(1, missingDrive()) + ":";
  WindowsFileSystem files;
  NameList names;
  bool found = true;
  EXPECT_EQ(files.listDirectory(drive + "\\PROJ\\", everyName, names, found),
            HostError::noDevice);
  // A digit is no drive letter, yet the answer has to be the same as for a letter without a drive.
  EXPECT_EQ(files.listDirectory("1:\\PROJ\\", everyName, names, found),
            HostError::noDevice);
  FileHandle handle = -1;
  FileStatus status;
  // No separator after the colon: "Q:A.MAK" is relative to the drive's current directory, while
  // the path opened for writing below starts at the drive's root. Both have to end in noDevice.
  EXPECT_EQ(files.openForReading(drive + "A.MAK", handle, status),
            HostError::noDevice);
  EXPECT_EQ(files.openForWriting(drive + "\\A.MAK", handle, status),
            HostError::noDevice);
  // The drive the system runs on is there.
  EXPECT_EQ(files.listDirectory("C:\\", everyName, names, found),
            HostError::none);
  EXPECT_TRUE(found);
}

TEST(WindowsFileSystem, RefusalsOnOpening) {
  ScratchDirectory dir;
  dir.write("A.MAK", "x");
  WindowsFileSystem files;
  // One path with the error expected from each way of opening it.
  struct Case {
    std::string path;
    HostError reading;
    HostError writing;
  };
  // Beyond what every file system refuses: a file taken for a directory,
  // and devices.
  const std::vector<Case> cases = {
      {dir.file("A.MAK\\B.MAK"), HostError::pathNotFound,
       HostError::pathNotFound},
      // A device is never a project file; in a directory its name is only
      // a name.
      {"NUL", HostError::accessDenied, HostError::accessDenied},
      {R"(\\.\NUL)", HostError::accessDenied, HostError::accessDenied},
      {dir.file("NUL"), HostError::fileNotFound, HostError::fileNotFound},
  };
  // Every case expects a refusal from both calls, so there is no handle to close.
  for (const Case& c : cases) {
    FileHandle handle = -1;
    FileStatus status;
    EXPECT_EQ(files.openForReading(c.path, handle, status), c.reading)
        << c.path;
    EXPECT_EQ(files.openForWriting(c.path, handle, status), c.writing)
        << c.path;
  }
}

TEST(WindowsFileSystem, SharingKeepsOtherWritersOutOfARewrite) {
  ScratchDirectory dir;
  dir.write("A.MAK", "x");
  const std::wstring path = longPath(dir.file("A.MAK"));
  WindowsFileSystem files;
  FileHandle handle = -1;
  FileHandle other = -1;
  FileStatus status;

  // Held by another program that shares it with nobody.
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without this handle the two checks for busy would say nothing, so the test stops here if the
  // open fails.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files.openForReading(dir.file("A.MAK"), handle, status),
            HostError::busy);
  EXPECT_EQ(files.openForWriting(dir.file("A.MAK"), handle, status),
            HostError::busy);
  // Has to come before the next open: a share mode of 0 keeps everyone out for as long as the
  // handle lives.
  CloseHandle(held);

  // The writer lets readers in and no other writer.
  ASSERT_EQ(files.openForWriting(dir.file("A.MAK"), handle, status),
            HostError::none);
  EXPECT_EQ(files.openForWriting(dir.file("A.MAK"), other, status),
            HostError::busy);
  // The reader has to offer FILE_SHARE_WRITE itself, because the writer's handle is still open.
  // Windows checks sharing in both directions, and with FILE_SHARE_READ alone this open would fail
  // whatever the writer allows.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(files.close(handle), HostError::none);

  // A scan keeps nobody out.
  ASSERT_EQ(files.openForReading(dir.file("A.MAK"), handle, status),
            HostError::none);
  EXPECT_EQ(files.openForWriting(dir.file("A.MAK"), other, status),
            HostError::none);
  // Both handles were open at once here, the scan's and the writer's, on the same file.
  EXPECT_EQ(files.close(other), HostError::none);
  EXPECT_EQ(files.close(handle), HostError::none);
}

TEST(WindowsFileSystem, StatusNamesTheFileItsSizeAndLastWrite) {
  ScratchDirectory dir;
  dir.write("A.MAK", "abc");
  dir.write("B.MAK", "abc");
  WindowsFileSystem files;
  FileStatus first;
  FileStatus again;
  FileStatus other;
  FileHandle handle = -1;
  ASSERT_EQ(files.openForReading(dir.file("A.MAK"), handle, first),
            HostError::none);
  files.close(handle);
  // The same file in other letter case: the whole status has to compare equal to the first, its
  // fileId included.
  ASSERT_EQ(files.openForReading(dir.file("a.mak"), handle, again),
            HostError::none);
  files.close(handle);
  ASSERT_EQ(files.openForReading(dir.file("B.MAK"), handle, other),
            HostError::none);
  files.close(handle);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.size, 3);
  // A.MAK and B.MAK have the same size and the same device, so the fileId is what tells them
  // apart.
  EXPECT_EQ(first.device, other.device);
  EXPECT_NE(first.fileId, other.fileId);
  // Nanoseconds since 1970, as on POSIX: some time this century.
  EXPECT_GT(first.modifiedNanoseconds, 946684800LL * 1000000000);

  // GENERIC_WRITE gives the handle the right to set the file's times. The share mode of 0 can
  // succeed because each handle opened above is closed again.
  HANDLE writer =
      CreateFileW(longPath(dir.file("A.MAK")).c_str(), GENERIC_WRITE, 0,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  FILETIME later;
  GetSystemTimeAsFileTime(&later);
  // A FILETIME is two 32-bit halves; they are joined into one 64-bit number so that the addition
  // carries from the low half into the high one.
  ULARGE_INTEGER ticks = {{later.dwLowDateTime, later.dwHighDateTime}};
  // FILETIME counts in steps of 100 nanoseconds, 10,000,000 to the second, so this adds
  // 36,000,000,000 steps, one hour. The new time is then later than the first one however fast the
  // test runs.
  ticks.QuadPart += 10000000ULL * 3600;
  later = {ticks.LowPart, ticks.HighPart};
  SetFileTime(writer, nullptr, nullptr, &later);
  CloseHandle(writer);
  // Only possible after CloseHandle, since the writer shared the file with nobody. The new time
  // has to show while the fileId stays the same.
  ASSERT_EQ(files.openForReading(dir.file("A.MAK"), handle, again),
            HostError::none);
  files.close(handle);
  EXPECT_EQ(again.fileId, first.fileId);
  EXPECT_GT(again.modifiedNanoseconds, first.modifiedNanoseconds);
}

TEST(WindowsFileSystem, LongPathsAreReached) {
  ScratchDirectory dir;
  std::string deep;
  // Each pass adds 28 characters and creates one more level inside the one before, until the path
  // has at least 300. That is beyond the 260 of the classic Windows limit, which the ASSERT below
  // checks.
  while ((dir.path() + deep).size() < 300) {
    deep += "\\component-of-a-deep-project";
    // makeDirectory takes a name relative to the scratch directory, so the leading backslash is
    // cut off.
    dir.makeDirectory(deep.substr(1));
  }
  dir.write(deep.substr(1) + "\\DEEP.MAK", "#$(OBJS)\r\n");
  const std::string path = dir.path() + deep;
  ASSERT_GT(path.size(), 260u);
  WindowsFileSystem files;
  HostError error = HostError::other;
  bool found = false;
  // The "/" at the end of a path of backslashes is deliberate: both separators have to work at
  // this length too.
  EXPECT_EQ(listed(files, path + "/", error, found),
            std::vector<std::string>{"DEEP.MAK"});
  EXPECT_EQ(error, HostError::none);
  FileHandle handle = -1;
  FileStatus status;
  ASSERT_EQ(files.openForWriting(path + "\\DEEP.MAK", handle, status),
            HostError::none);
  // Eight characters of marker and CR LF make 10 bytes.
  EXPECT_EQ(status.size, 10);
  files.close(handle);
}

TEST(WindowsFileSystem, SystemPathIsAbsoluteAndLong) {
  std::wstring wide;
  // Slashes turn into backslashes, the doubled one becomes one, and "system32\.." cancels out.
  // This has to be done before the prefix goes on, because Windows takes a path behind "\\?\"
  // literally and resolves nothing in it.
  ASSERT_EQ(systemPath("C:/windows//system32\\..\\x.mak", wide),
            HostError::none);
  EXPECT_EQ(wide, L"\\\\?\\C:\\windows\\x.mak");
  // A network path gets "UNC" in place of its two leading backslashes.
  ASSERT_EQ(systemPath("\\\\server\\share\\P\\A.MAK", wide), HostError::none);
  EXPECT_EQ(wide, L"\\\\?\\UNC\\server\\share\\P\\A.MAK");
  // A relative name is completed with the current directory, which the test does not know, so only
  // the prefix and the last ten characters are compared.
  ASSERT_EQ(systemPath("M\xc3\xbcller.mak", wide), HostError::none);
  EXPECT_EQ(wide.substr(0, 4), L"\\\\?\\");
  EXPECT_EQ(wide.substr(wide.size() - 10), L"M\u00fcller.mak");
  // A text that is no UTF-8 names no file.
  EXPECT_EQ(systemPath("M\xfcller.mak", wide), HostError::nameTooLong);
  // A name the system keeps for a device is a file in its directory, in
  // any case and with any extension; the directory is the system's.
  ASSERT_EQ(systemPath("C:/proj\\AUX.MAK", wide), HostError::none);
  EXPECT_EQ(wide, L"\\\\?\\C:\\proj\\AUX.MAK");
  ASSERT_EQ(systemPath("C:\\proj\\sub\\..\\com1.sts", wide), HostError::none);
  EXPECT_EQ(wide, L"\\\\?\\C:\\proj\\com1.sts");
  // Going up from the only directory leaves the drive's root, which keeps its backslash.
  ASSERT_EQ(systemPath("C:\\proj\\..", wide), HostError::none);
  EXPECT_EQ(wide, L"\\\\?\\C:\\");
  // A device named alone stays the device.
  ASSERT_EQ(systemPath("NUL", wide), HostError::none);
  EXPECT_EQ(wide, L"\\\\.\\NUL");
}

// A name is at most 255 UTF-16 code units, in any component and whichever
// way the path is given; a character beyond U+FFFF counts two.
TEST(WindowsFileSystem, NameLongerThanAnyCanBeIsTooLong) {
  // Receives the converted path, which this test never looks at; only the error counts.
  std::wstring wide;
  const std::string longest(255, 'n');
  const std::string emoji = "\xf0\x9f\x98\x80";
  std::string emojis;
  // Each of these characters takes four bytes in UTF-8 and two units in UTF-16, so 128 of them are
  // one unit too many.
  for (int i = 0; i < 128; ++i) emojis += emoji;  // 256 code units
  // The limit is tried from both sides: 255 letters pass and 256 fail. substr(4) drops one emoji,
  // which leaves 127 with 254 units; that passes although it is 508 bytes long, so counting bytes
  // would fail here.
  for (const auto& [path, error] :
       {std::pair{"C:\\" + longest + "\\A.MAK", HostError::none},
        std::pair{"C:\\" + longest + "n\\A.MAK", HostError::nameTooLong},
        std::pair{"C:\\proj\\" + longest + "n", HostError::nameTooLong},
        std::pair{"C:/proj/" + longest + "n.MAK", HostError::nameTooLong},
        std::pair{longest + "n", HostError::nameTooLong},
        std::pair{R"(\\?\C:\)" + longest + "n", HostError::nameTooLong},
        std::pair{R"(\\server\share\)" + longest + "n", HostError::nameTooLong},
        std::pair{"C:\\" + emojis.substr(4), HostError::none},
        std::pair{"C:\\" + emojis, HostError::nameTooLong}})
    EXPECT_EQ(systemPath(path, wide), error) << path.size();
  WindowsFileSystem files;
  FileHandle handle = -1;
  FileStatus status;
  // The same error has to come out of opening and listing, not only out of systemPath.
  EXPECT_EQ(files.openForReading("C:\\" + longest + "n", handle, status),
            HostError::nameTooLong);
  HostError listing = HostError::none;
  bool found = true;
  EXPECT_EQ(listed(files, longest + "n", listing, found),
            std::vector<std::string>{});
  EXPECT_EQ(listing, HostError::nameTooLong);
}

TEST(WindowsFileSystem, NamesOfDevicesAreFilesInADirectory) {
  ScratchDirectory dir;
  const std::vector<std::string> names = {"AUX.MAK", "con.mak",  "NUL.MAK",
                                          "PRN.STS", "COM1.MAK", "LPT1.MAK"};
  for (const std::string& name : names) dir.write(name, "#$(OBJS)\r\n");
  WindowsFileSystem files;
  HostError error = HostError::other;
  bool found = false;
  // Byte order puts "con.mak" last, behind all names in capitals, as listed() does.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(listed(files, dir.path() + "\\", error, found), sorted);
  for (const std::string& name : names) {
    FileHandle handle = -1;
    FileStatus status;
    ASSERT_EQ(files.openForWriting(dir.file(name), handle, status),
              HostError::none)
        << name;
    EXPECT_EQ(status.size, 10) << name;
    std::size_t done = 0;
    // Writes eight blanks over the eight characters of the marker. Reading the file back
    // afterwards shows that the bytes went into a file of that name and not to a device.
    ASSERT_EQ(files.writeAt(handle, 0, "        ", 8, done), HostError::none);
    files.close(handle);
    EXPECT_EQ(dir.read(name), "        \r\n") << name;
  }
}

// The codes that DOS's extended errors gave, and what the tools make of
// them when listing, opening to scan, reading and writing.
TEST(WindowsHostError, DosErrorsGiveTheToolsFailureNumbers) {
  // A system code and the number expected for each of the four operations.
  struct Case {
    std::uint32_t code;
    int listing;
    int opening;
    int reading;
    int writing;
  };
  // Some codes give one number throughout; for others the operation decides. A full disk is 61
  // when writing, 53 when opening and 75 when listing or reading.
  const std::vector<Case> cases = {
      {ERROR_FILE_NOT_FOUND, 57, 53, 53, 53},
      {ERROR_PATH_NOT_FOUND, 76, 76, 76, 76},
      {ERROR_TOO_MANY_OPEN_FILES, 67, 67, 67, 67},
      {ERROR_ACCESS_DENIED, 70, 75, 75, 75},
      {ERROR_NOT_ENOUGH_MEMORY, 7, 7, 7, 7},
      {ERROR_OUTOFMEMORY, 7, 7, 7, 7},
      {ERROR_INVALID_DRIVE, 68, 68, 68, 68},
      {ERROR_WRITE_PROTECT, 70, 70, 70, 70},
      {ERROR_BAD_UNIT, 68, 68, 68, 68},
      {ERROR_NOT_READY, 71, 71, 71, 71},
      {ERROR_CRC, 57, 57, 57, 57},
      {ERROR_SEEK, 57, 57, 57, 57},
      {ERROR_NOT_DOS_DISK, 72, 72, 72, 72},
      {ERROR_SECTOR_NOT_FOUND, 57, 57, 57, 57},
      {ERROR_WRITE_FAULT, 25, 25, 25, 25},
      {ERROR_READ_FAULT, 57, 57, 57, 57},
      {ERROR_GEN_FAILURE, 57, 57, 57, 57},
      {ERROR_SHARING_VIOLATION, 70, 70, 70, 70},
      {ERROR_LOCK_VIOLATION, 70, 70, 70, 70},
      {ERROR_HANDLE_DISK_FULL, 75, 53, 75, 61},
      {ERROR_DISK_FULL, 75, 53, 75, 61},
      {1295, 75, 53, 75, 61},  // disk quota exceeded
      {ERROR_FILENAME_EXCED_RANGE, 64, 64, 64, 64},
      {ERROR_INVALID_NAME, 57, 53, 75, 75},
      {ERROR_INVALID_PARAMETER, 57, 53, 75, 75},
  };
  for (const Case& c : cases) {
    // The code is turned into a HostError once, without knowing the operation; failureNumber then
    // brings the operation in. Codes that need different numbers for the same operation therefore
    // need different HostError values.
    const HostError error = windowsHostError(c.code);
    EXPECT_EQ(failureNumber(error, FileOperation::listing), c.listing)
        << c.code;
    EXPECT_EQ(failureNumber(error, FileOperation::opening), c.opening)
        << c.code;
    EXPECT_EQ(failureNumber(error, FileOperation::reading), c.reading)
        << c.code;
    EXPECT_EQ(failureNumber(error, FileOperation::writing), c.writing)
        << c.code;
  }
  // Success is no error at all, so it has no failure number to compare.
  EXPECT_EQ(windowsHostError(ERROR_SUCCESS), HostError::none);
}

}  // namespace
}  // namespace pwb
