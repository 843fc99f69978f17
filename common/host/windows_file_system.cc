#include "common/host/windows_file_system.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <string_view>

#include "common/host/windows_text.h"

// Newer than the headers of some mingw-w64 releases.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace pwb {

namespace {

// FILETIME counts 100 ns from 1601; the status counts nanoseconds from
// 1970, as on POSIX, which fits 64 bits until 2262.
constexpr std::int64_t unixEpochInFileTime = 116444736000000000;

// A handle is the system's pointer, kept as an integer by the layer above.
HANDLE systemHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

HostError lastError() { return windowsHostError(GetLastError()); }

bool hasDriveLetter(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':';
}

// A drive that is not there is its own failure: the system would call it
// a path or a file that is not found.
bool driveExists(wchar_t letter) {
  const bool isLetter =
      (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
  if (!isLetter) return false;
  const wchar_t root[] = {letter, L':', L'\\', L'\0'};
  return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

bool startsWith(std::wstring_view text, std::wstring_view start) {
  return text.substr(0, start.size()) == start;
}

std::int64_t combined(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) |
                                   low);
}

void copyStatus(const BY_HANDLE_FILE_INFORMATION& info, FileStatus& status) {
  status.device = info.dwVolumeSerialNumber;
  status.fileId = static_cast<std::uint64_t>(
      combined(info.nFileIndexHigh, info.nFileIndexLow));
  status.size = combined(info.nFileSizeHigh, info.nFileSizeLow);
  status.modifiedNanoseconds = (combined(info.ftLastWriteTime.dwHighDateTime,
                                         info.ftLastWriteTime.dwLowDateTime) -
                                unixEpochInFileTime) *
                               100;
}

HostError openRegularFile(const std::string& path, DWORD access, DWORD sharing,
                          FileHandle& handle, FileStatus& status,
                          WindowsFileSystem::LastVolume& lastVolume) {
  std::wstring wide;
  if (const HostError error = systemPath(path, wide); error != HostError::none)
    return error;
  HANDLE file = CreateFileW(wide.c_str(), access, sharing, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  // Only a file on a disk is a project file: never a device or a pipe
  // that happens to have the name.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return HostError::accessDenied;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    const HostError error = lastError();
    CloseHandle(file);
    return error;
  }
  // The read-only attribute refuses a writer whoever runs, the way DOS
  // refused it.
  const bool writing = (access & GENERIC_WRITE) != 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (writing && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))) {
    CloseHandle(file);
    return HostError::accessDenied;
  }
  copyStatus(info, status);
  // NTFS and ReFS time every change to 100 ns; FAT to two seconds, and
  // exFAT to ten milliseconds.
  if (!lastVolume.known || lastVolume.serialNumber != status.device) {
    wchar_t fileSystem[MAX_PATH + 1] = L"";
    const bool fine =
        GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr,
                                      nullptr, fileSystem, MAX_PATH + 1) &&
        (std::wstring_view(fileSystem) == L"NTFS" ||
         std::wstring_view(fileSystem) == L"ReFS");
    lastVolume = {true, status.device, fine};
  }
  // A time of whole seconds, whatever the volume, cannot show a change
  // made within its second.
  status.coarseClock =
      !lastVolume.fineClock || status.modifiedNanoseconds % 1'000'000'000 == 0;
  handle = reinterpret_cast<FileHandle>(file);
  return HostError::none;
}

// Listed are the plain files of a directory search without the hidden or
// system attribute, as DOS's search for ordinary files gives them.
bool isListed(const WIN32_FIND_DATAW& entry) {
  constexpr DWORD notListed = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
  return (entry.dwFileAttributes & notListed) == 0;
}

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the last name of a path begins: after its last separator, or
// after the drive of a drive-relative path.
std::size_t lastNameStart(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"/\\");
  if (separator != std::wstring_view::npos) return separator + 1;
  return hasDriveLetter(path) ? 2 : 0;
}

// The system's absolute form of a path: the current directory of the
// drive, "." and "..", "/" as "\", doubled separators, as it reads them.
HostError absolutePath(const std::wstring& path, std::wstring& full) {
  full.assign(std::max<std::size_t>(path.size() + 1, MAX_PATH), L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.empty() ? L"." : path.c_str(),
                         static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return lastError();
    if (length < full.size()) {
      full.resize(length);
      return HostError::none;
    }
    full.resize(length);
  }
}

// The longest name a component may have, in UTF-16 code units, on every
// file system Windows has.
constexpr std::size_t longestName = 255;

// Whether a component of the long form `path` is longer than any name can
// be. The system says so in codes of its own, or as a path not found, and
// such a path is no missing directory: it names none there could be.
bool hasNameTooLong(std::wstring_view path) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end - start > longestName) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

HostError windowsHostError(std::uint32_t errorCode) {
  switch (errorCode) {
    case ERROR_SUCCESS:
      return HostError::none;
    case ERROR_FILE_NOT_FOUND:
      return HostError::fileNotFound;
    case ERROR_PATH_NOT_FOUND:
      return HostError::pathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return HostError::tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return HostError::accessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return HostError::noMemory;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
      return HostError::noDevice;
    case ERROR_WRITE_PROTECT:
      return HostError::writeProtected;
    case ERROR_NOT_READY:
      return HostError::driveNotReady;
    case ERROR_NOT_DOS_DISK:
      return HostError::unknownDiskFormat;
    case ERROR_WRITE_FAULT:
      return HostError::writeFault;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
      return HostError::diskFailure;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return HostError::busy;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
    case ERROR_FILE_TOO_LARGE:
      return HostError::noSpace;
    case ERROR_FILENAME_EXCED_RANGE:
      return HostError::nameTooLong;
    default:
      return HostError::other;
  }
}

HostError systemPath(const std::string& path, std::wstring& wide) {
  std::wstring given;
  if (!toWide(path, given)) return HostError::nameTooLong;
  if (hasDriveLetter(given) && !driveExists(given[0]))
    return HostError::noDevice;
  // The system would take a last name such as AUX.MAK or COM1.MAK for the
  // device, in whatever directory it stands: only the directory is made
  // absolute by the system, and the name is put after it as it stands, so
  // that a listed file is opened as the file it is. A name alone, with no
  // directory, stays what the system says it is.
  const std::size_t nameStart = lastNameStart(given);
  const std::wstring_view name = std::wstring_view(given).substr(nameStart);
  std::wstring full;
  if (nameStart == 0 || name.empty() || name == L"." || name == L"..") {
    if (const HostError error = absolutePath(given, full);
        error != HostError::none)
      return error;
  } else {
    if (const HostError error = absolutePath(given.substr(0, nameStart), full);
        error != HostError::none)
      return error;
    if (full.back() != L'\\') full += L'\\';
    full += name;
  }
  if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) {
    // Already long, or a device, which the open then refuses.
    wide = full;
  } else if (startsWith(full, L"\\\\")) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    wide = L"\\\\?\\" + full;
  }
  if (hasNameTooLong(wide)) return HostError::nameTooLong;
  return HostError::none;
}

WindowsFileSystem::WindowsFileSystem() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX |
               SEM_NOGPFAULTERRORBOX);
}

HostError WindowsFileSystem::listDirectory(const std::string& path,
                                           const NameFilter& wanted,
                                           NameList& names, bool& found) {
  found = true;
  std::wstring directory;
  if (const HostError error = systemPath(path, directory);
      error != HostError::none)
    return error;
  // Every entry, matched here: the system's own wildcards would also match
  // a short 8.3 alias (X.MAKE is X~1.MAK).
  std::wstring search = directory;
  if (search.back() != L'\\') search += L'\\';
  search += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE listing = FindFirstFileExW(search.c_str(), FindExInfoBasic, &entry,
                                    FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
        // Nothing at all: an empty drive's root, or no directory there.
        found = isDirectory(directory);
        return HostError::none;
      // A directory that is not there, a file on the path, or a name no
      // directory can have: no project there, as on DOS.
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DIRECTORY:
      case ERROR_INVALID_NAME:
      case ERROR_BAD_PATHNAME:
        found = false;
        return HostError::none;
      default:
        return windowsHostError(error);
    }
  }
  HostError result = HostError::none;
  do {
    if (!isListed(entry)) continue;
    const std::string name = toUtf8(entry.cFileName);
    if (wanted(name)) names.add(name);
  } while (FindNextFileW(listing, &entry));
  if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES)
    result = windowsHostError(error);
  FindClose(listing);
  return result;
}

HostError WindowsFileSystem::openForReading(const std::string& path,
                                            FileHandle& handle,
                                            FileStatus& status) {
  // Others may go on reading and writing it while it is scanned, as in
  // DOS's compatibility mode; the rewrite checks that it is unchanged.
  return openRegularFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         handle, status, lastVolume_);
}

HostError WindowsFileSystem::openForWriting(const std::string& path,
                                            FileHandle& handle,
                                            FileStatus& status) {
  // Nobody else writes the file while its lines are rewritten; readers
  // may go on.
  return openRegularFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                         handle, status, lastVolume_);
}

HostError WindowsFileSystem::readAt(FileHandle handle, std::int64_t offset,
                                    char* buffer, std::size_t size,
                                    std::size_t& delivered) {
  delivered = 0;
  if (offset < 0) return HostError::other;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  const auto count = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD read = 0;
  if (!ReadFile(systemHandle(handle), buffer, count, &read, &at)) {
    // At or past the end a read at an offset says so instead of giving
    // nothing.
    if (GetLastError() == ERROR_HANDLE_EOF) return HostError::none;
    return lastError();
  }
  delivered = read;
  return HostError::none;
}

HostError WindowsFileSystem::writeAt(FileHandle handle, std::int64_t offset,
                                     const char* data, std::size_t size,
                                     std::size_t& written) {
  written = 0;
  if (offset < 0) return HostError::other;
  if (size == 0) return HostError::none;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  const auto count = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD done = 0;
  if (!WriteFile(systemHandle(handle), data, count, &done, &at))
    return lastError();
  // Fewer bytes than given is the disk saying no more: the rest is not
  // tried again.
  if (done == 0) return HostError::noSpace;
  written = done;
  return HostError::none;
}

HostError WindowsFileSystem::close(FileHandle handle) {
  if (!CloseHandle(systemHandle(handle))) return lastError();
  return HostError::none;
}

std::int64_t WindowsFileSystem::storedUpTo(FileHandle handle,
                                           std::int64_t offset) {
  HANDLE file = systemHandle(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return offset;
  const auto size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
      info.nFileSizeLow);
  if (offset >= size) return offset;
  // Only a sparse file has bytes that are not stored.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0) return size;
  FILE_ALLOCATED_RANGE_BUFFER asked;
  asked.FileOffset.QuadPart = offset;
  asked.Length.QuadPart = size - offset;
  FILE_ALLOCATED_RANGE_BUFFER first;
  DWORD returned = 0;
  if (!DeviceIoControl(file, FSCTL_QUERY_ALLOCATED_RANGES, &asked, sizeof asked,
                       &first, sizeof first, &returned, nullptr) &&
      GetLastError() != ERROR_MORE_DATA)
    return offset;
  // No range, or one that begins later: `offset` is in a hole.
  if (returned < sizeof first || first.FileOffset.QuadPart > offset)
    return offset;
  return std::min(size, first.FileOffset.QuadPart + first.Length.QuadPart);
}

}  // namespace pwb
