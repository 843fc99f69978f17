#include "common/files/failure_numbers.h"

#include <array>
#include <cstddef>

namespace pwb {

namespace {

// What a host error ends the run with, by the kind of call that met it, and
// how standard error says it, the same on every host.
struct HostErrorRow {
  HostError error;
  int listing;
  int opening;
  int reading;
  int writing;
  std::string_view words;
};

// A directory entry that vanished mid-listing is a read fault of the
// listing, not a missing project file; a full disk or a size limit is no
// reason for a read or an open to fail, and counts as any other refusal
// there; what a disk says of itself is the same failure in every call.
// Anything else: a listing that cannot go on is a read fault of the
// directory, a refused open a file that cannot be found, and a refused read
// or write a file that cannot be used.
constexpr std::array<HostErrorRow, 19> hostErrors = {{
    {HostError::none, 0, 0, 0, 0, "no error"},
    {HostError::fileNotFound, 57, 53, 53, 53, "no such file"},
    {HostError::pathNotFound, 76, 76, 76, 76,
     "a directory of the path is missing or is no directory"},
    {HostError::accessDenied, 70, 75, 75, 75, "access denied"},
    {HostError::readOnlyFileSystem, 75, 53, 75, 70,
     "the file system is read-only"},
    {HostError::busy, 70, 70, 70, 70, "the file is in use or locked"},
    {HostError::tooManyOpenFiles, 67, 67, 67, 67, "too many open files"},
    {HostError::noSpace, 75, 53, 75, 61, "the disk is full"},
    {HostError::fileTooLarge, 75, 53, 75, 61,
     "the file size limit was reached"},
    {HostError::noMemory, 7, 7, 7, 7, "out of memory"},
    {HostError::ioError, 57, 57, 57, 25, "input/output error"},
    {HostError::noDevice, 68, 68, 68, 68, "no such device or drive"},
    {HostError::nameTooLong, 64, 64, 64, 64, "the name is too long"},
    {HostError::writeProtected, 70, 70, 70, 70, "the disk is write-protected"},
    {HostError::driveNotReady, 71, 71, 71, 71, "the drive is not ready"},
    {HostError::unknownDiskFormat, 72, 72, 72, 72,
     "the disk's format is unknown"},
    {HostError::writeFault, 25, 25, 25, 25, "the disk could not be written"},
    {HostError::diskFailure, 57, 57, 57, 57, "the disk failed"},
    {HostError::other, 57, 53, 75, 75, "the system refused"},
}};

const HostErrorRow& rowOf(HostError error) {
  for (const HostErrorRow& row : hostErrors)
    if (row.error == error) return row;
  return hostErrors.back();
}

}  // namespace

int failureNumber(HostError error, FileOperation operation) {
  const HostErrorRow& row = rowOf(error);
  switch (operation) {
    case FileOperation::listing:
      return row.listing;
    case FileOperation::opening:
      return row.opening;
    case FileOperation::reading:
      return row.reading;
    case FileOperation::writing:
      return row.writing;
  }
  return row.writing;
}

std::string_view hostErrorText(HostError error) { return rowOf(error).words; }

}  // namespace pwb
