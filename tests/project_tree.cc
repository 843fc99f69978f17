/*
 * Lays out a table of files with one fixed old time and, after a run, holds each against either
 * its expected new bytes or its first bytes and that same time.
 */
#include "tests/project_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/program_runner.h"

namespace pwb::testing {

void writeProjectTree(const ScratchDirectory& dir, const ProjectTree& files) {
  for (const auto& [path, bytes] : files) {
    std::filesystem::create_directories(
        std::filesystem::path(dir.file(path)).parent_path());
    dir.write(path, bytes);
    // Set after the write, which would itself move the time to now.
    setModificationTime(dir.file(path), projectTreeTime);
  }
}

void expectProjectTreeAfterRun(const ScratchDirectory& dir,
                               const ProjectTree& files,
                               const ProjectTree& changed) {
  const std::map<std::string, std::string> changedByPath(changed.begin(),
                                                         changed.end());
  for (const auto& [path, bytes] : files) {
    // A rewritten file's time is not checked, and a path in `changed` that `files` lacks is never
    // looked up.
    const auto found = changedByPath.find(path);
    if (found != changedByPath.end()) {
      EXPECT_EQ(dir.read(path), found->second) << path;
    } else {
      EXPECT_EQ(dir.read(path), bytes) << path;
      EXPECT_EQ(modificationTime(dir.file(path)),
                projectTreeTime * 1000000000LL)
          << path << " was written";
    }
  }
}

}  // namespace pwb::testing
