#pragma once

#include "common/host/host_error.h"

namespace pwb::testing {

// The errors a disk, a full or read-only volume, a quota and a network
// file system give, that the failing file system hands out, and the host
// error each is, from the host's table.
struct FileSystemError {
  const char* name;
  HostError hostError;
};

inline constexpr FileSystemError fileSystemErrors[] = {
    {"EIO", HostError::ioError},
    {"ENOSPC", HostError::noSpace},
    {"EDQUOT", HostError::noSpace},
    {"EFBIG", HostError::fileTooLarge},
    {"EACCES", HostError::accessDenied},
    {"EROFS", HostError::readOnlyFileSystem},
    {"ESTALE", HostError::other},  // "anything else"
    {"ENOTCONN", HostError::other},
};

}  // namespace pwb::testing
