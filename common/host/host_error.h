#pragma once

namespace pwb {

// What went wrong in a host call, in the terms the failure numbers are
// chosen by. A host maps its own error codes onto these.
enum class HostError {
  none,
  fileNotFound,  // the file itself is missing
  pathNotFound,  // a directory of the path is missing or is no directory
  accessDenied,  // permission, or a file without any write bit
  readOnlyFileSystem,
  busy,  // the file is locked or in use
  tooManyOpenFiles,
  noSpace,       // disk full or quota exceeded
  fileTooLarge,  // the file may grow no further: a size limit
  noMemory,
  ioError,  // a device error that does not say more
  noDevice,
  nameTooLong,
  // The failures a disk reports for itself, where the host tells them
  // apart.
  writeProtected,
  driveNotReady,
  unknownDiskFormat,
  writeFault,
  diskFailure,  // a seek, sector, read or data error, or a general failure
  other,
};

const char* hostErrorName(HostError error);

}  // namespace pwb
