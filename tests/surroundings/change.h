#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A second process changing one file of the directory while a tool runs.
namespace pwb::testing::surroundings {

enum class ChangeKind { append, truncate, replace, remove };

struct Change {
  ChangeKind kind = ChangeKind::append;
  std::string name;
  std::string bytes;       // appended, or the replacement's content
  std::size_t length = 0;  // what a truncation leaves
};

const char* changeKindName(ChangeKind kind);

// The file's bytes after the change; none once it is removed.
std::optional<std::string> applyChange(const Change& change,
                                       const std::optional<std::string>& bytes);

// Makes the change on disk, each in one step as another program would: one
// appending write, one truncate, a rename of a fresh file over it, an unlink.
void performChange(const Change& change, const std::string& directory);

}  // namespace pwb::testing::surroundings
