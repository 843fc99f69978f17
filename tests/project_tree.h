#pragma once

// A project's files laid out for a run of a built program, and the check
// after it: the files the run must change hold what it must leave, and
// every other file keeps its bytes and its time.

#include <string>
#include <utility>
#include <vector>

#include "tests/scratch_directory.h"

namespace pwb::testing {

// Paths with the host's separators, and each file's bytes.
using ProjectTree = std::vector<std::pair<std::string, std::string>>;

// Long past, and held exactly by every file system: FAT's clock starts in
// 1980 and counts in steps of two seconds.
constexpr long long projectTreeTime = 946684800;  // 2000-01-01 00:00:00 UTC

// Writes each file, its folders made, with the time above.
void writeProjectTree(const ScratchDirectory& dir, const ProjectTree& files);

// `changed` holds each file the run rewrites, as it must leave it.
void expectProjectTreeAfterRun(const ScratchDirectory& dir,
                               const ProjectTree& files,
                               const ProjectTree& changed);

}  // namespace pwb::testing
