#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Project directories made from a seed for the surroundings harness: many
// files or few, makefiles and status files with marker and setting lines in
// many places, CR alone, NUL, Ctrl-Z, long lines, and files no tool lists.
namespace pwb::testing::surroundings {

using Random = std::mt19937_64;

struct Project {
  // The regular files, by name.
  std::map<std::string, std::string> files;
  // Subdirectories, some named like project files; never listed.
  std::vector<std::string> directories;
};

// How often a file has marker and setting lines whose text runs across a
// hole, and how many of its lines then do.
struct ProjectShape {
  int filesWithSplitLinesPercent = 10;
  int splitLinesPercent = 30;
  // How often a file begins with a setting among markers of one block,
  // which the two tools rewrite in the same few bytes of the file.
  int settingAmongMarkersPercent = 10;
};

Project generateProject(Random& random, const ProjectShape& shape = {});

// Lines of the kinds the project's files hold, for a change to a file.
std::string generateLines(Random& random, std::size_t count);

// `bytes` into the file `path`, its whole pages (`filePage`) of NULs left
// as holes.
void writeSparseFile(const std::string& path, std::string_view bytes);

// Writes the project into the empty directory `path`, every file with an
// old modification time, so that any later change shows in it.
void layOut(const Project& project, const std::string& path);

// What `path` holds now: its regular files and, apart, the names of
// everything else in it.
struct DirectoryState {
  std::map<std::string, std::string> files;
  std::vector<std::string> others;
};
DirectoryState readDirectory(const std::string& path);

// `directory`/`name`.
std::string inDirectory(const std::string& directory, const std::string& name);

// Names of the project's regular files.
std::vector<std::string> fileNames(const Project& project);

}  // namespace pwb::testing::surroundings
