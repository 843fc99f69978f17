#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Which bytes of a directory's files the file system has not stored (the
// holes of sparse files), so that a run that stored a hole anew shows: a
// rewrite writes only the bytes of text it changes, never the NULs of a
// hole inside a line.
namespace pwb::testing::surroundings {

struct HoleSpan {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  friend bool operator==(const HoleSpan&, const HoleSpan&) = default;
};

// The holes of each regular file of `directory`, as SEEK_HOLE and
// SEEK_DATA give them (none before the file's end where it has none).
using Holes = std::map<std::string, std::vector<HoleSpan>>;
Holes holesOf(const std::string& directory);

// What of a hole in `before` the file system stores in `after`, in words
// ("A.MAK: bytes 2048 to 6144, a hole, are stored now"); empty when every
// hole is still one. Files in `changed` are passed over, as are bytes past
// a file's end now.
std::string storedHole(const Holes& before, const Holes& after,
                       const std::set<std::string>& changed);

}  // namespace pwb::testing::surroundings
