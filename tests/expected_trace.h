#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/reference_model.h"

// What a tool must do to a directory, step by step, from the reference model
// and the layout rules: every write with the bytes it changes, every report
// byte, and where the run may or must fail. A run that is cut short, by a
// signal or a failure, is a prefix of these steps.
namespace pwb::testing {

enum class Tool { objrub, modsetDebug, modsetRelease };

struct ToolCall {
  Tool tool = Tool::objrub;
  std::vector<std::string> arguments;
  // The directory the run works in, relative to where it starts, and the
  // text the report shows for it ("./", "proj/").
  std::string directory;
  std::string shownDirectory;

  std::string_view moduleName() const;
};

// One rewrite of a line: the bytes it changes, and how far the one write
// that makes it may reach (it may hand over the line end as well).
struct Rewrite {
  std::string name;
  std::int64_t offset = 0;
  std::string bytes;
  std::int64_t writeEnd = 0;
  std::string lineEnd;  // the line's own line end, which may go along
};

enum class StepKind {
  print,
  listing,
  openForReading,
  scan,
  openForWriting,
  write,
  end,
};

// A line a scan looks for and finds.
struct FoundLine {
  // The bytes of the file the scan must have been given, up to the byte
  // after its CR; none for a line that the end of the data ends (a Ctrl-Z,
  // the file's end, a CR that is its last byte), which the scan hands out
  // only after its close.
  std::optional<std::int64_t> bytesNeeded;
  std::size_t printedAfter = 0;
};

struct Step {
  StepKind kind = StepKind::print;
  std::string name;  // the file it works on
  int rewrite = -1;  // of a write step
  int failure = 0;   // the failure the run must end with here
  int mayFail = 0;   // one it may end with here (a write's line end cut)
  // One it may end with before writing anything: a file cut short after
  // its check shows when the rewrite of a line holding NUL bytes reads it.
  std::vector<int> mayFailUnwritten;
  std::string_view location;  // first half of such a failure's location
  // A file's last rewrite waits for its close, after the result is printed,
  // or lands before it: the report may stand at either length.
  std::size_t printedEarliest = 0;
  // Of a scan's open: the report once the scan has read the whole file,
  // before its result (a read may fail anywhere up to there).
  std::size_t scanPrinted = 0;
  // Of a scan's open: the lines it finds, in file order, each with how
  // far the scan must have read to hand it out and the report once it has.
  std::vector<FoundLine> found;
  // What the run says on standard error once it has ended, for the file
  // this step scans: from the step that opens it, once its scan is done;
  // from the scan a line too long ends, when the run fails there.
  std::string note;
};

// How the changed file's final bytes come about in a trace.
enum class ChangeTiming {
  none,        // no change, or one to a file the run never opens
  beforeScan,  // the run finds the changed file
  duringScan,  // after its scan opened it: the run must not write to it
  afterCheck,  // after the check before its rewrite: written regardless
};

struct Trace {
  std::string name;
  std::vector<Step> steps;
  std::vector<Rewrite> rewrites;
  std::vector<std::size_t> rewriteStep;    // the step of each rewrite
  std::string report;                      // all the steps print
  std::vector<std::size_t> printedBefore;  // report bytes before each step
  // Report lengths at which a piece of an item ends: what stands printed
  // between two pieces of the report's own writes.
  std::vector<std::size_t> boundaries;
  ChangeTiming timing = ChangeTiming::none;
  // The files as the run finds them when it starts.
  std::map<std::string, std::string> initial;
};

struct Limits {
  std::optional<std::int64_t> fileSize;  // RLIMIT_FSIZE
  bool listingFails = false;             // no descriptor left for it
  // The project's disk has no room for a page more than it holds.
  bool fullDisk = false;
  // No descriptor is left beside a writer's: where the file system has
  // files read back apart (FUSE), a rewrite that reads back fails.
  bool noDescriptorForReadBack = false;
  // Files that a run of the other tool rewrites meanwhile: a writer may
  // find one held by that run (70) or changed by it (75, at its check or
  // at a line it reads back).
  std::set<std::string> sharedWithAnotherRun;
};

// The listed files as the run finds them: what each scan reads, and a
// failure the scan's open or the writer's open must end with.
struct ScannedFile {
  std::string name;
  std::string bytes;
  int openFailure = 0;
  int writerFailure = 0;
  // The file as its writer finds it, where another process changed it in
  // place after the scan and put its time back: the first line to rewrite
  // whose bytes, or the line end before it, read otherwise there ends the
  // run with 75.
  std::optional<std::string> readBack;
};

struct Listing {
  std::vector<ScannedFile> makefiles;
  std::vector<ScannedFile> statusFiles;
};

Trace buildTrace(const ToolCall& call, const Listing& listing,
                 const Limits& limits);

// The files of a directory, by name, as the tool lists them.
Listing listingOf(const std::map<std::string, std::string>& files);

// What the tool looks for in a file of one kind, and what it writes over it.
struct Search {
  std::string line;
  std::string replacement;
  bool firstOnly = false;
};

Search searchFor(Tool tool, bool statusFile);

// `bytes` once every line `search` finds is rewritten, with the spans of
// the rewrites in `spans`.
std::string rewrittenBy(const Search& search, std::string_view bytes,
                        std::vector<ByteSpan>* spans);

// Whether `name` is one of the listing's status files.
bool isStatusFile(const Listing& listing, const std::string& name);

// What the files are laid out in: a whole piece of NULs is left as a hole
// of a sparse file, which a file system of blocks that small keeps.
inline constexpr std::size_t filePage = 1024;
bool isHolePage(std::string_view bytes, std::size_t page);

}  // namespace pwb::testing
