#pragma once

// Another program changes a makefile between the run's scan of it and its
// rewrite: the positions the scan found are stale, and the run must fail
// and write nothing into the file. One table of changes, run by each tool
// on each host that can make them: the host double (on every host the
// tests run on, Windows under wine too) and the real file system, with the
// change made by a second process (on the machine's own file system and on
// the disk images).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/host/console.h"
#include "common/host/file_system.h"

namespace pwb::testing {

// What the other program can do to the makefile, on any host.
class OtherProgram {
 public:
  virtual ~OtherProgram() = default;
  virtual std::string bytes() const = 0;
  // New bytes, written into the same file: its size and time follow.
  virtual void rewriteInPlace(const std::string& bytes) = 0;
  // The same, of the same length, with the time put back: as a clock that
  // moves in steps of seconds stamps a change made within the step the
  // file was last written in (FAT's two seconds), nothing in the file's
  // status shows it, only its bytes do.
  virtual void rewriteInPlaceKeepingTheTime(const std::string& bytes) = 0;
  virtual void truncate(std::int64_t size) = 0;
  // Another file of `bytes` renamed over it.
  virtual void replaceByRename(const std::string& bytes) = 0;
  virtual void remove() = 0;
  virtual void replaceByADirectory() = 0;
  // A link to the file `name` beside it, in its place.
  virtual void replaceByALinkTo(const std::string& name) = 0;
  virtual void makeReadOnly() = 0;
};

// What a host must offer for a change to be made there.
enum class ChangeNeeds { nothing, links, readOnly, coarseClock };

struct StaleChange {
  const char* name;
  friend void PrintTo(const StaleChange& c, std::ostream* out) {
    *out << c.name;
  }
  std::function<void(OtherProgram&)> change;
  int failure;  // 0: the run must go on
  // What the makefile holds afterwards, from what it held; nothing when it
  // is gone or no file.
  std::function<std::optional<std::string>(const std::string& before)> after;
  ChangeNeeds needs = ChangeNeeds::nothing;
};

// A tool, and the line it finds and rewrites in each makefile.
struct StaleTool {
  const char* name;
  friend void PrintTo(const StaleTool& t, std::ostream* out) { *out << t.name; }
  int (*run)(FileSystem&, Console&);
  std::vector<std::string> switches;
  std::string line;       // with its line end
  std::string rewritten;  // what the tool makes of it
  std::string before;     // B.MAK's part of the report before it fails
};

// Files by name, in the project's directory.
using StaleFiles = std::vector<std::pair<std::string, std::string>>;

// One project on a host: A.MAK, B.MAK (the makefile changed), C.MAK and
// OTHER, a file that is no makefile.
class StaleProject {
 public:
  virtual ~StaleProject() = default;
  // Why this host cannot make a change that needs `needs`; empty when it
  // can.
  virtual std::string cannotMake(ChangeNeeds needs) = 0;
  // Runs `tool` over the project, `change` made just before the run opens
  // B.MAK for writing; the exit code.
  virtual int run(const StaleTool& tool,
                  const std::function<void(OtherProgram&)>& change) = 0;
  virtual std::string output() const = 0;
  // A file's bytes; nothing when it is no regular file.
  virtual std::optional<std::string> read(const std::string& name) const = 0;
  // The run's writes into B.MAK once the change was made.
  virtual int writesToTheChangedFile() const = 0;
  // Files the run left open.
  virtual int openHandles() const = 0;
};

struct StaleHost {
  const char* name;
  friend void PrintTo(const StaleHost* h, std::ostream* out) {
    *out << h->name;
  }
  // A fresh project of `files` on the host, made ready for a change that
  // needs `needs`.
  std::function<std::unique_ptr<StaleProject>(const StaleFiles& files,
                                              ChangeNeeds needs)>
      project;
};

const std::vector<StaleTool>& staleTools();
// Every change; `withLinks` false leaves out those that need links.
std::vector<StaleChange> staleChanges(bool withLinks = true);

class StaleFile : public ::testing::TestWithParam<
                      std::tuple<const StaleHost*, StaleTool, StaleChange>> {};

std::string staleCaseName(
    const ::testing::TestParamInfo<StaleFile::ParamType>& param);

}  // namespace pwb::testing
