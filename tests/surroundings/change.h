#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A second process changing one file of the directory while a tool runs.
namespace pwb::testing::surroundings {

// `inPlace` overwrites a few bytes where they stand, keeping the size, and
// puts the modification time back, as a clock that counts in whole seconds
// (or FAT's two) stamps a change made within its step.
enum class ChangeKind { append, truncate, replace, remove, inPlace };

struct Change {
  ChangeKind kind = ChangeKind::append;
  std::string name;
  std::string bytes;       // appended, the replacement's, or written in place
  std::size_t length = 0;  // what a truncation leaves
  std::size_t offset = 0;  // where the bytes written in place go
  // Made while the run is held at its report's write-out before the
  // file's writer opens (its output a full pipe): never after the writer's
  // check.
  bool whileHeld = false;
};

const char* changeKindName(ChangeKind kind);

// The file's bytes after the change; none once it is removed.
std::optional<std::string> applyChange(const Change& change,
                                       const std::optional<std::string>& bytes);

// Makes the change on disk, each in one step as another program would: one
// appending write, one truncate, a rename of a fresh file over it, an
// unlink, one write in place (its time put back after it).
void performChange(const Change& change, const std::string& directory);

}  // namespace pwb::testing::surroundings
