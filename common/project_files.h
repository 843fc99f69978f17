#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace pwb {

class Host;
class OpenFiles;
class FailureHandler;

// Matching names of one directory, in directory order.
using FileList = std::vector<std::string>;

// The arguments joined by single blanks, leading blanks skipped, cut at the
// first CR or NUL; trailing blanks stay.
std::string commandTail(const Host& host);

// "" is the current directory; any other text gets a separator appended
// unless it already ends in one.
std::string projectDirectory(std::string_view text);

// "*" any run of characters, "?" any one, letters without regard to case.
bool matchesPattern(std::string_view name, std::string_view pattern);

// Directory order: letters a to z count as A to Z, ties by the bytes.
bool comesBefore(std::string_view left, std::string_view right);

// The project files of a run: paths, listings, and the host and failure
// handling that the scans and writers share.
class ProjectFiles {
 public:
  // `beforeWriting` runs before any file is opened for writing: the report
  // so far is written out then, so that a run killed during a rewrite has
  // named the file.
  ProjectFiles(Host& host, OpenFiles& openFiles, FailureHandler& failures,
               std::function<void()> beforeWriting = {});

  FileList listFiles(
      std::string_view directory, std::string_view pattern,
      std::source_location where = std::source_location::current());

  // The host's path for a path text; a drive letter or a control byte ends
  // the run.
  std::string hostPath(std::string_view text, std::source_location where);

  Host& host() { return host_; }
  OpenFiles& openFiles() { return openFiles_; }
  void prepareForWriting();
  [[noreturn]] void failRun(int errorNumber, std::source_location where);

  // The first directory listed that was not there, as given.
  const std::optional<std::string>& missingDirectory() const {
    return missingDirectory_;
  }

 private:
  Host& host_;
  OpenFiles& openFiles_;
  FailureHandler& failures_;
  std::function<void()> beforeWriting_;
  std::optional<std::string> missingDirectory_;
};

}  // namespace pwb
