#include "common/host/host_error.h"

namespace pwb {

const char* hostErrorName(HostError error) {
  switch (error) {
    case HostError::none:
      return "none";
    case HostError::fileNotFound:
      return "fileNotFound";
    case HostError::pathNotFound:
      return "pathNotFound";
    case HostError::accessDenied:
      return "accessDenied";
    case HostError::readOnlyFileSystem:
      return "readOnlyFileSystem";
    case HostError::busy:
      return "busy";
    case HostError::tooManyOpenFiles:
      return "tooManyOpenFiles";
    case HostError::noSpace:
      return "noSpace";
    case HostError::fileTooLarge:
      return "fileTooLarge";
    case HostError::noMemory:
      return "noMemory";
    case HostError::ioError:
      return "ioError";
    case HostError::noDevice:
      return "noDevice";
    case HostError::nameTooLong:
      return "nameTooLong";
    case HostError::writeProtected:
      return "writeProtected";
    case HostError::driveNotReady:
      return "driveNotReady";
    case HostError::unknownDiskFormat:
      return "unknownDiskFormat";
    case HostError::writeFault:
      return "writeFault";
    case HostError::diskFailure:
      return "diskFailure";
    case HostError::other:
      return "other";
  }
  return "unknown";
}

}  // namespace pwb
