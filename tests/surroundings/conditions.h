#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/surroundings/change.h"
#include "tests/surroundings/expected_run.h"
#include "tests/surroundings/project.h"

// The surroundings of one run, chosen at random: what descriptors 0, 1 and
// 2 are, the limits, the signals and when they come, and a second process
// changing a file.
namespace pwb::testing::surroundings {

enum class Descriptor { devNull, closed, file, pipe, terminal };

const char* descriptorName(Descriptor descriptor);

// The project on the tests' file system that fails on purpose: its file
// calls failing at random, and the mount going away at a moment.
struct FailingCalls {
  int permille = 0;  // of the file calls that fail, each with one of errors
  std::uint64_t seed = 0;
  std::vector<std::string> errors;  // "EIO", "ESTALE", ...
  // When the file system's process dies; never when negative.
  std::int64_t goneAtMicroseconds = -1;
};

// A run of the other tool on the same directory: at a moment of the run,
// or while the run is held at the entry of one of its writes to a file
// (the `heldAtWrite`th from 0), which goes on once the other run has ended.
struct SecondRun {
  ToolCall call;
  std::int64_t atMicroseconds = 0;
  int heldAtWrite = -1;
};

// What a harness run may be aimed at: surroundings that reach one kind of
// fault every run, the rest still chosen at random.
enum class Aim {
  none,
  wholeSecond,  // a change in place on a clock of whole seconds
  lineStart,    // a found line that no longer begins a line, on FUSE
  hole,         // marker and setting lines split by holes
  secondRun,    // a run of the other tool on the same directory
};

// "whole-second", ...; none for a name that is no aim.
std::optional<Aim> aimNamed(const std::string& name);
const char* aimName(Aim aim);

struct SignalEvent {
  std::int64_t atMicroseconds = 0;
  int signal = 0;
  // For SIGSTOP: how long until SIGCONT.
  std::int64_t resumeAfterMicroseconds = 0;
};

struct Surroundings {
  Descriptor descriptors[3] = {Descriptor::devNull, Descriptor::file,
                               Descriptor::file};
  // Descriptor 2 shares descriptor 1's open file (2>&1).
  bool errorsWithOutput = false;
  bool appendOutput = false;
  std::string inputBytes;  // the input file's or pipe's bytes
  // When the harness's end of a pipe goes away; never when negative.
  std::int64_t pipeGoneAtMicroseconds[3] = {-1, -1, -1};
  // Descriptor 1 a pipe whose reader stops reading without closing it,
  // from `stallAtMicroseconds` for `stallMicroseconds`; never when the
  // start is negative.
  std::int64_t stallAtMicroseconds = -1;
  std::int64_t stallMicroseconds = 0;
  // The pipe on descriptor 1 holds one page, and this many bytes of it are
  // taken before the run (and left out of what it is found to hold), so
  // that the report fills it and a reader that stalls leaves it full.
  bool onePagePipe = false;
  std::int64_t pipeFiller = 0;
  // O_NONBLOCK on the descriptor's open file, as a parent may leave it
  // (the terminal's descriptors share one).
  bool nonBlocking[3] = {false, false, false};

  std::optional<std::int64_t> openFiles;     // RLIMIT_NOFILE
  std::optional<std::int64_t> fileSize;      // RLIMIT_FSIZE
  std::optional<std::int64_t> addressSpace;  // RLIMIT_AS

  std::vector<SignalEvent> signals;
  std::optional<Change> change;
  std::int64_t changeAtMicroseconds = 0;
  // The project on a disk of its own that is full but for `freeBlocks`.
  bool fullDisk = false;
  int freeBlocks = 0;
  // The project on a disk whose file system keeps whole seconds (ext4
  // with 128-byte inodes).
  bool wholeSecondDisk = false;
  std::optional<SecondRun> secondRun;

  std::optional<FailingCalls> failingCalls;

  // The terminal, when one descriptor is one.
  int rows = 25;
  int columns = 80;
  std::string term = "xterm";
  bool noColour = false;
  bool answersCursorQuery = true;
  int cursorRow = 1;  // where the terminal says the cursor stands
  int cursorColumn = 1;

  bool anyTerminal() const;
  bool anyClosed() const;
  bool sent(int signal) const;
  // When the first SIGTERM or SIGHUP is sent, if one is.
  std::optional<std::int64_t> firstTermination() const;
  // Whether descriptor 1's reader is stalled late in the second that a
  // termination signal gives the run to write out what it holds: that
  // may then be given up.
  bool readerStalledAtTheEnd() const;
  // Whether it stays stalled long past that second, so that a run which
  // waited for it is found.
  bool readerStalledPastTheEnd() const;
  // The limits as the expected run needs them.
  Limits limits() const;
  // Whether the tool shows its report as the console on the terminal.
  bool screenReport() const;
  // Both standard input and output are the terminal: a failure waits for
  // a key.
  bool waitsForKey() const;
};

std::string describe(const Surroundings& surroundings);
std::string describe(const Change& change, std::int64_t atMicroseconds);
std::string describe(const FailingCalls& calls);

// Standard input /dev/null, output and errors to files, nothing else.
Surroundings plainSurroundings();

// What the harness knows to choose the surroundings from: the project, the
// run's length in plain surroundings, and the address space limits
// between which the program starts but can fail to allocate.
struct ChoiceInputs {
  const Project* project = nullptr;
  const ToolCall* call = nullptr;
  std::int64_t plainRunMicroseconds = 1000;
  std::int64_t reportSize = 0;
  // Where the run's rewrites start, to set file size limits around them.
  std::vector<std::int64_t> rewriteOffsets;
  // The report's length before each file is opened for writing: what the
  // report's writes have handed on by then, to fill a pipe exactly; and by
  // the file's name.
  std::vector<std::int64_t> reportBeforeWriting;
  std::map<std::string, std::int64_t> reportBeforeWriter;
  std::optional<std::int64_t> lowestStartingAddressSpace;
  std::optional<std::int64_t> lowestWorkingAddressSpace;
  // Off for tools built with the sanitizers, whose runtime needs
  // descriptors of its own (a pipe for each check of a dynamic type).
  bool descriptorLimits = true;
  // Whether the harness can give the project a small disk of its own (it
  // mounts one, which needs root).
  bool fullDisks = false;
  // Whether the project can be put on the file system that fails on
  // purpose.
  bool failingFileSystem = false;
  // Whether the harness has a disk of whole-second times, and can hold a
  // run at the entry of a write.
  bool wholeSecondDisk = false;
  bool holdsWrites = false;
  Aim aim = Aim::none;
};

Surroundings chooseSurroundings(Random& random, const ChoiceInputs& inputs);

// How the tool is called, chosen at random.
ToolCall chooseCall(Random& random);

}  // namespace pwb::testing::surroundings
