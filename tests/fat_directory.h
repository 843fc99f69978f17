#pragma once

#include <cstdint>
#include <string>

// Directory entries of an unmounted FAT12, FAT16 or FAT32 image changed as
// DOS leaves them, for what the FUSE driver cannot do itself: DOS's
// read-only attribute, and a file that only has its 8.3 name, as a DOS
// program creates it. Each throws std::runtime_error when the file is not
// found.
namespace pwb::testing {

inline constexpr std::uint8_t fatReadOnly = 0x01;

// `path`: the file's path inside the image, components separated by "/",
// matched without regard to case against long or short names.
void addFatAttributes(const std::string& image, const std::string& path,
                      std::uint8_t attributes);

// The file's long name taken away, and its 8.3 name set to `shortName`
// ("HELLO.MAK"), in capitals as DOS stores it.
void keepOnlyShortName(const std::string& image, const std::string& path,
                       const std::string& shortName);

}  // namespace pwb::testing
