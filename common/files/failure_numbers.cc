#include "common/files/failure_numbers.h"

namespace pwb {

int failureNumber(HostError error, FileOperation operation) {
  const bool writing = operation == FileOperation::writing;
  switch (error) {
    case HostError::none:
      break;
    case HostError::fileNotFound:
      // A directory entry that vanished mid-listing is a read fault of the
      // listing, not a missing project file.
      return operation == FileOperation::listing ? 57 : 53;
    case HostError::pathNotFound:
      return 76;
    case HostError::accessDenied:
      return operation == FileOperation::listing ? 70 : 75;
    case HostError::readOnlyFileSystem:
      return writing ? 70 : (operation == FileOperation::opening ? 53 : 75);
    case HostError::busy:
      return 70;
    case HostError::tooManyOpenFiles:
      return 67;
    case HostError::noSpace:
    case HostError::fileTooLarge:
      // A full disk is no reason for a read or an open to fail: it counts
      // as any other refusal there.
      if (writing) return 61;
      return operation == FileOperation::opening ? 53 : 75;
    case HostError::noMemory:
      return 7;
    case HostError::ioError:
      return writing ? 25 : 57;
    case HostError::noDevice:
      return 68;
    case HostError::nameTooLong:
      return 64;
    // What a disk says of itself is the same failure in every call.
    case HostError::writeProtected:
      return 70;
    case HostError::driveNotReady:
      return 71;
    case HostError::unknownDiskFormat:
      return 72;
    case HostError::writeFault:
      return 25;
    case HostError::diskFailure:
      return 57;
    case HostError::other:
      break;
  }
  // Any other refusal: a listing that cannot go on is a read fault of the
  // directory, a refused open a file that cannot be found, and a refused
  // read or write a file that cannot be used.
  switch (operation) {
    case FileOperation::listing:
      return 57;
    case FileOperation::opening:
      return 53;
    case FileOperation::reading:
    case FileOperation::writing:
      return 75;
  }
  return 75;
}

std::string_view hostErrorText(HostError error) {
  switch (error) {
    case HostError::none:
      return "no error";
    case HostError::fileNotFound:
      return "no such file";
    case HostError::pathNotFound:
      return "a directory of the path is missing or is no directory";
    case HostError::accessDenied:
      return "access denied";
    case HostError::readOnlyFileSystem:
      return "the file system is read-only";
    case HostError::busy:
      return "the file is in use or locked";
    case HostError::tooManyOpenFiles:
      return "too many open files";
    case HostError::noSpace:
      return "the disk is full";
    case HostError::fileTooLarge:
      return "the file size limit was reached";
    case HostError::noMemory:
      return "out of memory";
    case HostError::ioError:
      return "input/output error";
    case HostError::noDevice:
      return "no such device or drive";
    case HostError::nameTooLong:
      return "the name is too long";
    case HostError::writeProtected:
      return "the disk is write-protected";
    case HostError::driveNotReady:
      return "the drive is not ready";
    case HostError::unknownDiskFormat:
      return "the disk's format is unknown";
    case HostError::writeFault:
      return "the disk could not be written";
    case HostError::diskFailure:
      return "the disk failed";
    case HostError::other:
      break;
  }
  return "the system refused";
}

}  // namespace pwb
