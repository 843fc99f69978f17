#pragma once

#include <cstdint>
#include <string>

namespace pwb::testing {

// Makes `path` a sparse file: `head`, then a hole up to byte `holeEnd` (bytes
// the file system does not store, read as NULs), then `tail`. The hole is
// never written, so it costs no room: a file far larger than the disk, or
// one whose hole a rewrite must not fill.
void writeWithHole(const std::string& path, const std::string& head,
                   std::int64_t holeEnd, const std::string& tail);

}  // namespace pwb::testing
