#pragma once

#include <string_view>

#include "common/host/host_error.h"

namespace pwb {

// The kinds of host call that the failure numbers distinguish.
enum class FileOperation {
  listing,  // reading a directory
  opening,  // opening a file to scan it
  reading,  // reading, seeking or closing a scanned file
  writing,  // opening for writing, seeking, writing, closing a writer
};

// The error number a failed host call ends the run with.
int failureNumber(HostError error, FileOperation operation);

// The host error in words, the same on every host: "access denied".
std::string_view hostErrorText(HostError error);

inline constexpr int noMemoryNumber = 7;
inline constexpr int badPathNumber = 64;
inline constexpr int noDriveNumber = 68;
inline constexpr int lineTooLongNumber = 5;
inline constexpr int noMemoryForTextNumber = 14;
inline constexpr int badPositionNumber = 63;
inline constexpr int diskFullNumber = 61;
inline constexpr int changedFileNumber = 75;

}  // namespace pwb
