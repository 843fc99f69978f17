#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A file that grows or shrinks while a tool scans it may be seen cut at any
// length between its lengths before and after. These are the cuts whose
// scans differ in what a tool finds.
namespace pwb::testing::surroundings {

// Prefixes of `bytes`, of lengths in [from, to], one for each distinct
// result of looking for lines whose text is `wanted`: all of them, or only
// the first when `firstOnly`, and whether a line passes the limit first.
std::vector<std::string> distinctPrefixScans(std::string_view bytes,
                                             std::size_t from, std::size_t to,
                                             std::string_view wanted,
                                             bool firstOnly);

}  // namespace pwb::testing::surroundings
