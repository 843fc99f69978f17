#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_calls.h"
#include "common/host/console.h"
#include "common/host/failure_handler.h"
#include "common/host/file_system.h"
#include "common/host/path_rules.h"

namespace pwb {

// Matching names of one directory, in directory order.
using FileList = NameList;

// The arguments joined by single blanks, leading blanks skipped, cut at the
// first CR or NUL; trailing blanks stay. As typed: no letter is raised.
std::string typedCommandTail(const Console& console);

// The typed tail, its letters a to z raised where the host's names ignore
// case.
std::string commandTail(const Console& console, const PathRules& rules);

// "" is the current directory; any other text gets the host's separator
// appended unless it already ends in that separator or in a backslash.
std::string projectDirectory(std::string_view text, const PathRules& rules);

// "*" any run of characters, "?" any one, letters without regard to case.
bool matchesPattern(std::string_view name, std::string_view pattern);

// Directory order: letters a to z count as A to Z, ties by the bytes.
bool comesBefore(std::string_view left, std::string_view right);

// How the lines of a file end where none of them ends in CR LF, as PWB
// ends them: a LF alone ends no line, so such a file reads as one long
// line; a CR alone ends a line, but the file is not as PWB wrote it.
enum class ForeignLineEnds { lfAlone, crAlone, lfAndCrAlone };

struct ForeignLineEndsNote {
  std::string path;  // as the run names it
  ForeignLineEnds ends;
};

// The project files of a run: paths, listings, and the file system and
// failure handling that the scans and writers share.
class ProjectFiles {
 public:
  // `beforeWriting` runs before any file is opened for writing: the report
  // so far is written out then, so that a run killed during a rewrite has
  // named the file.
  ProjectFiles(FileSystem& fileSystem, FailureHandler& failures,
               std::function<void()> beforeWriting = {});

  FileList listFiles(std::string_view directory, std::string_view pattern);

  // The host's path for the directory given; a control byte ends the run,
  // and so does a drive letter where the host has no drives.
  std::string hostPath(std::string_view text);
  // The same for a listed file about to be opened by `call`: the directory
  // was taken already, so a control byte is its name's.
  std::string hostPathOfFile(std::string_view text, const FileCall& call);

  FileCalls& calls() { return calls_; }
  const PathRules& pathRules() const { return rules_; }
  void prepareForWriting();

  // The first directory listed that was not there, as given.
  const std::optional<std::string>& missingDirectory() const {
    return missingDirectory_;
  }

  // The files read whose lines end in LF or CR alone and never in CR LF,
  // in the order they were read, for a word to the user after the run. A
  // note there is no memory for is left out: it changes nothing the run
  // does.
  void noteForeignLineEnds(std::string_view path,
                           ForeignLineEnds ends) noexcept;
  const std::vector<ForeignLineEndsNote>& foreignLineEnds() const {
    return foreignLineEnds_;
  }

 private:
  FileCalls calls_;
  const PathRules rules_;
  std::function<void()> beforeWriting_;
  std::optional<std::string> missingDirectory_;
  std::vector<ForeignLineEndsNote> foreignLineEnds_;
};

}  // namespace pwb
