#include "tests/surroundings/conditions.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>

#include "tests/reference_model.h"
#include "tests/surroundings/small_disk.h"

namespace pwb::testing::surroundings {

namespace {

// Gives 0 to n - 1. An empty range gives 0 and takes nothing from the stream, so a caller that
// uses the result as an index must rule out an empty container itself.
std::int64_t below(Random& random, std::int64_t n) {
  return n <= 0 ? 0
                : static_cast<std::int64_t>(random() %
                                            static_cast<std::uint64_t>(n));
}

bool chance(Random& random, int percent) {
  return below(random, 100) < percent;
}

Descriptor chooseDescriptor(Random& random) {
  // The bounds are cumulative: 30% /dev/null, 15% closed, 20% a file, 15% a pipe and 20% the
  // terminal.
  const std::int64_t kind = below(random, 100);
  if (kind < 30) return Descriptor::devNull;
  if (kind < 45) return Descriptor::closed;
  if (kind < 65) return Descriptor::file;
  if (kind < 80) return Descriptor::pipe;
  return Descriptor::terminal;
}

// A moment of the run: at its very start now and then, else anywhere in a
// span a little longer than a run in plain surroundings.
std::int64_t moment(Random& random, std::int64_t plainRun) {
  if (chance(random, 10)) return 0;
  // For a plain run of 1000 us this is 1000 * 13 / 10 + 1 = 1301 values, 0 to 1300 us. Multiplying
  // before dividing keeps the extra three tenths in whole numbers.
  return below(random, plainRun * 13 / 10 + 1);
}

std::optional<std::int64_t> chooseFileSize(Random& random,
                                           const ChoiceInputs& inputs) {
  if (!chance(random, 25)) return std::nullopt;
  std::int64_t largest = 0;
  for (const auto& [name, bytes] : inputs.project->files)
    largest = std::max<std::int64_t>(largest,
                                     static_cast<std::int64_t>(bytes.size()));
  const std::int64_t kind = below(random, 100);
  // With no rewrite to aim at, the first 35% fall through to the next case, which then takes 65%.
  if (kind < 35 && !inputs.rewriteOffsets.empty()) {
    // At a rewritten line, so that its write is cut inside the line.
    const std::int64_t offset =
        inputs.rewriteOffsets[static_cast<std::size_t>(below(
            random, static_cast<std::int64_t>(inputs.rewriteOffsets.size())))];
    // An offset of 100 gives limits from 98 to 111, just before the line's start to some way into
    // it. The lower bound matters for offsets 0 and 1, where the sum can be negative.
    return std::max<std::int64_t>(0, offset - 2 + below(random, 14));
  }
  if (kind < 65) return below(random, largest + 1);
  // From the largest file's size upwards by at most the report's size. The limit holds for each
  // regular file the process writes, so a report that goes to a file can meet it too.
  if (kind < 85) return largest + below(random, inputs.reportSize + 1);
  if (kind < 95) return 0;
  return std::int64_t{1} << 30;
}

std::optional<std::int64_t> chooseAddressSpace(Random& random,
                                               const ChoiceInputs& inputs) {
  // The draw comes last in this test, so inputs without both bounds take nothing from the stream
  // here.
  if (!inputs.lowestStartingAddressSpace || !inputs.lowestWorkingAddressSpace ||
      !chance(random, 15))
    return std::nullopt;
  constexpr std::int64_t kibibyte = 1024;
  // The range reaches a little past both bounds, so that it also covers runs that cannot start and
  // runs that have enough. Bounds of 4096 and 5120 KiB give limits from 4032 to 5632 KiB, both
  // ends included.
  const std::int64_t low = *inputs.lowestStartingAddressSpace - 64 * kibibyte;
  const std::int64_t high = *inputs.lowestWorkingAddressSpace + 512 * kibibyte;
  return low + below(random, high - low + 1);
}

std::vector<SignalEvent> chooseSignals(Random& random, std::int64_t plainRun) {
  static constexpr int signals[] = {SIGTERM, SIGHUP,  SIGINT, SIGQUIT,
                                    SIGPIPE, SIGSTOP, SIGKILL};
  std::vector<SignalEvent> events;
  if (chance(random, 45)) return events;
  // Two signals are drawn independently: they may be the same one twice, and the list is not in
  // order of time.
  const int count = chance(random, 10) ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    SignalEvent event;
    event.signal = signals[below(random, std::size(signals))];
    event.atMicroseconds = moment(random, plainRun);
    // A stopped process stays stopped until SIGCONT, so this event carries its own resumption,
    // less than 20 ms later.
    if (event.signal == SIGSTOP)
      event.resumeAfterMicroseconds = below(random, 20000);
    events.push_back(event);
  }
  return events;
}

std::optional<Change> chooseChange(Random& random, const Project& project) {
  if (project.files.empty() || !chance(random, 30)) return std::nullopt;
  auto file = project.files.begin();
  std::advance(file,
               below(random, static_cast<std::int64_t>(project.files.size())));
  Change change;
  change.name = file->first;
  change.kind = static_cast<ChangeKind>(below(random, 4));
  if (change.kind == ChangeKind::truncate && file->second.empty())
    change.kind = ChangeKind::append;
  switch (change.kind) {
    case ChangeKind::append:
      change.bytes =
          generateLines(random, 1 + static_cast<std::size_t>(below(random, 4)));
      if (change.bytes.size() > 4000) change.bytes.resize(4000);
      break;
    case ChangeKind::truncate:
      change.length = static_cast<std::size_t>(
          below(random, static_cast<std::int64_t>(file->second.size())));
      break;
    case ChangeKind::replace:
      change.bytes =
          generateLines(random, static_cast<std::size_t>(below(random, 30)));
      break;
    case ChangeKind::remove:
    case ChangeKind::inPlace:
      break;
  }
  return change;
}

void chooseTerminal(Random& random, Surroundings& s) {
  // The repeated entry gives 25x80 three chances in seven. The last three sizes are too narrow or
  // too low for screenReport, so they lead to the plain form of the report.
  static constexpr int sizes[][2] = {{25, 80}, {25, 80}, {25, 80}, {43, 132},
                                     {10, 40}, {2, 80},  {50, 79}};
  const auto& size = sizes[below(random, std::size(sizes))];
  s.rows = size[0];
  s.columns = size[1];
  s.term = chance(random, 10) ? "dumb" : "xterm";
  s.noColour = chance(random, 20);
  s.answersCursorQuery = !chance(random, 3);
  // Terminals count rows and columns from 1, so both positions lie on the screen: 1 to 25 and 1 to
  // 80 on a 25x80 one.
  s.cursorRow = 1 + static_cast<int>(below(random, s.rows));
  s.cursorColumn = 1 + static_cast<int>(below(random, s.columns));
}

// How long a termination signal's end waits for a reader that takes
// nothing, and how long past that a stall may last to find a run that
// waits for it all the same.
constexpr std::int64_t endingWait = 1000000;
constexpr std::int64_t onePage = 4096;
// Counted from the signal, not from the end of its wait: 4 s, so 3 s beyond endingWait.
// chooseReader makes stalls of this length and readerStalledPastTheEnd recognises them by the same
// constant.
constexpr std::int64_t pastTheEnd = 4000000;

// A reader that stops reading for a while: briefly, or past a second
// (the run waits for it, without limit), or past the second a termination
// signal gives (the signal's end must not wait for it).
void chooseReader(Random& random, Surroundings& s, const ChoiceInputs& inputs) {
  // Descriptor 0 is left blocking. The draw is made just for a pipe or a terminal, so the kinds of
  // descriptor also decide how far the stream moves.
  for (int fd = 1; fd < 3; ++fd)
    s.nonBlocking[fd] = (s.descriptors[fd] == Descriptor::pipe ||
                         s.descriptors[fd] == Descriptor::terminal) &&
                        chance(random, 30);
  if (s.descriptors[1] != Descriptor::pipe) return;
  const bool stalls = chance(random, 40);
  // A stalled reader gets the small pipe without a further draw: a roomier one could take the
  // whole report, and the run would not notice the stall.
  s.onePagePipe = stalls || chance(random, 50);
  // Fillers that leave exactly as much room as the report has used by the time a file is opened
  // for writing. With 1000 bytes written by then, 3096 are taken beforehand and the pipe is full
  // at that point. More than a page cannot be matched this way.
  std::vector<std::int64_t> exactFits;
  for (const std::int64_t written : inputs.reportBeforeWriting)
    if (written <= onePage) exactFits.push_back(onePage - written);
  // In the general case a report of 1500 bytes gives a filler from 2596 to 4096, so the pipe fills
  // somewhere between the report's last byte and its first. At 4096 it is full before the run
  // starts.
  if (s.onePagePipe) {
    // Anywhere in the report, or so that it is full just when a file is
    // about to be rewritten, with the rest of the report held.
    s.pipeFiller =
        !exactFits.empty() && chance(random, 50)
            ? exactFits[static_cast<std::size_t>(
                  below(random, static_cast<std::int64_t>(exactFits.size())))]
            : onePage - below(random, std::min(inputs.reportSize, onePage) + 1);
  }
  if (!stalls) return;
  // Needs the signals already chosen, which is why the reader comes after the limits and signals.
  const std::optional<std::int64_t> signal = s.firstTermination();
  const std::int64_t kind = below(random, 100);
  if (signal && kind < 50) {
    s.stallAtMicroseconds = below(random, *signal + 1);
    // The stall ends exactly pastTheEnd after the signal, wherever it began. A signal at 800 us
    // and a stall from 300 us give 4000500 us, which just satisfies readerStalledPastTheEnd.
    s.stallMicroseconds = *signal + pastTheEnd - s.stallAtMicroseconds;
  } else {
    s.stallAtMicroseconds = moment(random, inputs.plainRunMicroseconds);
    // Up to 0.4 s, or from 1 s to just under 1.5 s. Without a termination signal the split is 75
    // to 25; with one, kind is at least 50 here and the two are equally likely.
    s.stallMicroseconds = kind < 75 ? 1 + below(random, 400000)
                                    : endingWait + below(random, 500000);
  }
}

// The named cases are the signals chooseSignals can draw. For others strsignal gives a
// description, such as "Aborted", and not the SIG name.
const char* signalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGSTOP:
      return "SIGSTOP";
    case SIGKILL:
      return "SIGKILL";
    default:
      return strsignal(signal);
  }
}

}  // namespace

const char* descriptorName(Descriptor descriptor) {
  switch (descriptor) {
    case Descriptor::devNull:
      return "/dev/null";
    case Descriptor::closed:
      return "closed";
    case Descriptor::file:
      return "a file";
    case Descriptor::pipe:
      return "a pipe";
    case Descriptor::terminal:
      return "the terminal";
  }
  return "?";
}

bool Surroundings::anyTerminal() const {
  return std::find(std::begin(descriptors), std::end(descriptors),
                   Descriptor::terminal) != std::end(descriptors);
}

bool Surroundings::anyClosed() const {
  return std::find(std::begin(descriptors), std::end(descriptors),
                   Descriptor::closed) != std::end(descriptors);
}

bool Surroundings::sent(int signal) const {
  return std::any_of(signals.begin(), signals.end(),
                     [&](const SignalEvent& e) { return e.signal == signal; });
}

std::optional<std::int64_t> Surroundings::firstTermination() const {
  std::optional<std::int64_t> first;
  // Looks through the whole list for the smallest time, since the events are not sorted. SIGINT
  // and SIGQUIT do not count, though they can be drawn.
  for (const SignalEvent& e : signals)
    if ((e.signal == SIGTERM || e.signal == SIGHUP) &&
        (!first || e.atMicroseconds < *first))
      first = e.atMicroseconds;
  return first;
}

bool Surroundings::readerStalledAtTheEnd() const {
  const std::optional<std::int64_t> signal = firstTermination();
  if (!signal || stallAtMicroseconds < 0) return false;
  // Half a second either way of the moment the run gives up.
  const std::int64_t stallEnd = stallAtMicroseconds + stallMicroseconds;
  // True when the stall overlaps that window. For a signal at 200000 us the window runs from
  // 700000 to 1700000 us: a stall from 100000 us counts if it lasts 700000 us, but not if it lasts
  // 400000 us.
  return stallAtMicroseconds < *signal + endingWait * 3 / 2 &&
         stallEnd > *signal + endingWait / 2;
}

bool Surroundings::readerStalledPastTheEnd() const {
  const std::optional<std::int64_t> signal = firstTermination();
  // The stall must already hold when the signal comes and last to pastTheEnd or beyond. Of the
  // stalls chooseReader makes, those tied to the signal alone are long enough; the others stay
  // under 1.5 s.
  return signal && stallAtMicroseconds >= 0 && stallAtMicroseconds <= *signal &&
         stallAtMicroseconds + stallMicroseconds >= *signal + pastTheEnd;
}

Limits Surroundings::limits() const {
  Limits limits;
  limits.fileSize = fileSize;
  limits.fullDisk = fullDisk;
  // The loader takes the one free descriptor when a standard one is
  // closed, and the program then fills the closed ones before it lists.
  // (The controlling terminal, opened for the cursor question when
  // standard input is elsewhere, is closed again right after the answer.)
  limits.listingFails = openFiles && *openFiles <= 3 && anyClosed();
  // A limit of 4 allows descriptors 0 to 3, one more than the standard three. The expected run
  // then accepts that any rewrite may fail with nothing written, but only where file calls are
  // made to fail.
  limits.noDescriptorForReadBack = failingCalls && openFiles && *openFiles <= 4;
  return limits;
}

bool Surroundings::screenReport() const {
  return descriptors[1] == Descriptor::terminal && term != "dumb" &&
         columns >= 80 && rows >= 3;
}

bool Surroundings::waitsForKey() const {
  return descriptors[0] == Descriptor::terminal &&
         descriptors[1] == Descriptor::terminal;
}

namespace {

std::string describeDescriptor(const Surroundings& s, int fd) {
  std::ostringstream text;
  text << "  descriptor " << fd << ": " << descriptorName(s.descriptors[fd]);
  // A time for the other end to go away is drawn for each descriptor whatever its kind, so it is
  // printed for pipes alone.
  if (s.descriptors[fd] == Descriptor::pipe) {
    if (s.pipeGoneAtMicroseconds[fd] < 0)
      text << ", kept open";
    else
      text << ", other end gone at " << s.pipeGoneAtMicroseconds[fd] << " us";
  }
  if (fd == 1 && s.descriptors[1] == Descriptor::pipe && s.onePagePipe)
    text << ", one page, " << s.pipeFiller << " bytes of it taken";
  if (fd == 1 && s.stallAtMicroseconds >= 0)
    text << ", its reader stalled at " << s.stallAtMicroseconds << " us for "
         << s.stallMicroseconds << " us";
  if (s.nonBlocking[fd]) text << ", non-blocking";
  if (fd == 2 && s.errorsWithOutput) text << " (the same as descriptor 1)";
  if (fd == 1 && s.descriptors[1] == Descriptor::file && s.appendOutput)
    text << " (appending)";
  text << "\n";
  return text.str();
}

}  // namespace

std::string describe(const Change& change, std::int64_t atMicroseconds) {
  std::ostringstream text;
  text << "  " << change.name << " " << changeKindName(change.kind);
  if (change.kind == ChangeKind::truncate)
    text << " to " << change.length << " bytes";
  if (change.kind == ChangeKind::append || change.kind == ChangeKind::replace)
    text << " (" << change.bytes.size() << " bytes)";
  if (change.kind == ChangeKind::inPlace) {
    text << " from byte " << change.offset << " (";
    for (const char c : change.bytes)
      text << (c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c));
    text << ")";
  }
  if (change.whileHeld)
    text << " while the run is held at its report's write-out before the "
            "file's writer opens, at "
         << atMicroseconds << " us at the latest";
  else
    text << " at " << atMicroseconds << " us";
  text << "\n";
  return text.str();
}

std::string describe(const FailingCalls& calls) {
  std::ostringstream text;
  text << "  on the failing file system: " << calls.permille
       << " in 1000 file calls fail with";
  for (const std::string& error : calls.errors) text << " " << error;
  if (calls.goneAtMicroseconds >= 0)
    text << "; the mount goes away at " << calls.goneAtMicroseconds << " us";
  text << "\n";
  return text.str();
}

std::string describe(const Surroundings& s) {
  std::ostringstream text;
  for (int fd = 0; fd < 3; ++fd) text << describeDescriptor(s, fd);
  if (s.anyTerminal())
    text << "  terminal " << s.columns << "x" << s.rows << ", TERM=" << s.term
         << (s.noColour ? ", NO_COLOR=1" : "")
         << (s.answersCursorQuery ? "" : ", never answers the cursor query")
         << ", cursor at " << s.cursorRow << ";" << s.cursorColumn << "\n";
  if (s.openFiles) text << "  RLIMIT_NOFILE " << *s.openFiles << "\n";
  if (s.fileSize) text << "  RLIMIT_FSIZE " << *s.fileSize << "\n";
  if (s.addressSpace) text << "  RLIMIT_AS " << *s.addressSpace << "\n";
  if (s.fullDisk)
    text << "  the project on a full disk, " << s.freeBlocks
         << " block(s) free\n";
  if (s.wholeSecondDisk)
    text << "  the project on an ext4 of whole-second times (128-byte "
            "inodes)\n";
  if (s.secondRun) {
    text << "  a second run, "
         << (s.secondRun->call.tool == Tool::objrub ? "objrub" : "modset");
    for (const std::string& argument : s.secondRun->call.arguments)
      text << " " << argument;
    if (s.secondRun->heldAtWrite >= 0)
      text << ", while the run is held at the entry of its write "
           << s.secondRun->heldAtWrite << " (from 0) to a file\n";
    else
      text << ", at " << s.secondRun->atMicroseconds << " us\n";
  }
  for (const SignalEvent& e : s.signals) {
    text << "  " << signalName(e.signal) << " at " << e.atMicroseconds << " us";
    if (e.signal == SIGSTOP)
      text << ", SIGCONT " << e.resumeAfterMicroseconds << " us later";
    text << "\n";
  }
  if (s.change) text << describe(*s.change, s.changeAtMicroseconds);
  if (s.failingCalls) text << describe(*s.failingCalls);
  return text.str();
}

Surroundings plainSurroundings() {
  Surroundings s;
  s.descriptors[0] = Descriptor::devNull;
  s.descriptors[1] = Descriptor::file;
  s.descriptors[2] = Descriptor::file;
  return s;
}

namespace {

std::optional<FailingCalls> chooseFailingCalls(Random& random,
                                               std::int64_t plainRun) {
  static constexpr const char* errors[] = {
      "EIO", "ENOSPC", "EDQUOT", "EACCES", "EROFS", "ESTALE", "ENOTCONN"};
  FailingCalls calls;
  // Drawn first but tested at the end, so the draws in between are made whether or not the result
  // is kept.
  const bool chosen = chance(random, 20);
  // Either no call fails at random, or 1 to 40 in 1000 do.
  calls.permille =
      chance(random, 30) ? 0 : 1 + static_cast<int>(below(random, 40));
  calls.seed = random();
  for (const char* error : errors)
    if (chance(random, 40)) calls.errors.emplace_back(error);
  // Each error is left out with a chance of 60%, so now and then all are; a failing call still
  // needs one to fail with.
  if (calls.errors.empty()) calls.errors.emplace_back("EIO");
  // With no random failures the mount has to go away, or this file system would fail in no way at
  // all.
  calls.goneAtMicroseconds =
      chance(random, 35) || calls.permille == 0 ? moment(random, plainRun) : -1;
  if (!chosen) return std::nullopt;
  return calls;
}

// The standard streams, as the run is started with them.
void chooseStreams(Random& random, Surroundings& s,
                   const ChoiceInputs& inputs) {
  for (Descriptor& descriptor : s.descriptors)
    descriptor = chooseDescriptor(random);
  // Sharing one open file is considered only when both descriptors are files; otherwise no draw is
  // made.
  s.errorsWithOutput = s.descriptors[1] == Descriptor::file &&
                       s.descriptors[2] == Descriptor::file &&
                       chance(random, 30);
  s.appendOutput = chance(random, 30);
  s.inputBytes = chance(random, 50) ? "" : generateLines(random, 2);
  for (std::int64_t& goneAt : s.pipeGoneAtMicroseconds)
    goneAt =
        chance(random, 50) ? -1 : moment(random, inputs.plainRunMicroseconds);
}

// Whether the project fits a small disk of the harness's own.
bool fitsOwnDisk(const ChoiceInputs& inputs) {
  std::int64_t projectBytes = 0;
  for (const auto& [name, bytes] : inputs.project->files)
    projectBytes += static_cast<std::int64_t>(bytes.size());
  return projectBytes < SmallDisk::projectRoom;
}

bool fitsSmallDisk(const ChoiceInputs& inputs) {
  return inputs.fullDisks && fitsOwnDisk(inputs);
}

// The limits and the disk, and a second process's change to a file.
void chooseLimitsAndChange(Random& random, Surroundings& s,
                           const ChoiceInputs& inputs) {
  if (chance(random, 20) && inputs.descriptorLimits)
    s.openFiles = 3 + below(random, 6);
  s.fileSize = chooseFileSize(random, inputs);
  s.addressSpace = chooseAddressSpace(random, inputs);
  s.signals = chooseSignals(random, inputs.plainRunMicroseconds);
  s.change = chooseChange(random, *inputs.project);
  s.changeAtMicroseconds = moment(random, inputs.plainRunMicroseconds);
  // A full disk, with no second process in the way: the change's own
  // failures are judged apart.
  s.fullDisk = fitsSmallDisk(inputs) && chance(random, 10);
  s.freeBlocks = static_cast<int>(below(random, 3));
  if (s.fullDisk) s.change.reset();
}

ToolCall chooseCallOf(Random& random, Tool tool);

// A change of `bytes` in place around one of the lines `search` finds,
// keeping the size: the line end before the line made other bytes (all of
// it, or the CR of a CR LF), so that the line no longer begins a line; or
// (`lineStartOnly` false) the line and the one after it swapped, so that
// it moved down.
std::optional<Change> inPlaceChange(Random& random, const std::string& name,
                                    const std::string& bytes,
                                    const Search& search, bool lineStartOnly) {
  const ReferenceScan scan = referenceLines(bytes);
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < scan.lines.size(); ++i) {
    if (scan.lines[i].text != search.line) continue;
    found.push_back(i);
    if (search.firstOnly) break;
  }
  const auto at = static_cast<std::size_t>(
      below(random, static_cast<std::int64_t>(found.size())));
  const bool moves = !lineStartOnly && chance(random, 50);
  const bool crOnly = chance(random, 30);
  if (found.empty()) return std::nullopt;
  const std::size_t index = found[at];
  const ReferenceLine& line = scan.lines[index];
  const auto begin = static_cast<std::size_t>(line.position - 1);
  Change change;
  change.kind = ChangeKind::inPlace;
  change.name = name;
  change.whileHeld = true;
  if (moves && index + 1 < scan.lines.size() && lineEndBytes(line.end) > 0) {
    const ReferenceLine& next = scan.lines[index + 1];
    const auto nextBegin = static_cast<std::size_t>(next.position - 1);
    const std::size_t nextEnd = nextBegin +
                                static_cast<std::size_t>(next.length) +
                                lineEndBytes(next.end);
    if (nextEnd - begin <= 512) {
      const std::string region = bytes.substr(begin, nextEnd - begin);
      std::string moved = region.substr(nextBegin - begin) +
                          region.substr(0, nextBegin - begin);
      if (moved != region) {
        change.offset = begin;
        change.bytes = std::move(moved);
        return change;
      }
    }
  }
  if (index == 0) return std::nullopt;
  const std::size_t endBefore = lineEndBytes(scan.lines[index - 1].end);
  if (endBefore == 0) return std::nullopt;
  change.offset = begin - endBefore;
  change.bytes = endBefore == 2 && crOnly ? ":" : std::string(endBefore, ':');
  return change;
}

// A change in place to a file the run rewrites, made while the run waits
// to hand its report on just before that file's writer opens: its output a
// pipe of one page that the report up to there overfills by one byte,
// whose reader stalls from the start until just after the change. The
// change comes once the run is seen waiting, or at the latest a while
// after a plain run's length.
void chooseHeldChange(Random& random, Surroundings& s,
                      const ChoiceInputs& inputs, bool lineStartOnly) {
  std::vector<std::pair<std::string, std::int64_t>> files;
  for (const auto& [name, written] : inputs.reportBeforeWriter)
    if (written >= 1 && written <= onePage) files.emplace_back(name, written);
  const auto pick = static_cast<std::size_t>(
      below(random, static_cast<std::int64_t>(files.size())));
  const std::int64_t at = 3 * inputs.plainRunMicroseconds + 20000 +
                          moment(random, inputs.plainRunMicroseconds);
  if (files.empty()) return;
  const auto& [name, written] = files[pick];
  const Listing listing = listingOf(inputs.project->files);
  const std::optional<Change> change = inPlaceChange(
      random, name, inputs.project->files.at(name),
      searchFor(inputs.call->tool, isStatusFile(listing, name)), lineStartOnly);
  if (!change) return;
  s.change = change;
  s.changeAtMicroseconds = at;
  s.descriptors[1] = Descriptor::pipe;
  s.errorsWithOutput = false;
  s.onePagePipe = true;
  s.pipeFiller = onePage - written + 1;
  s.pipeGoneAtMicroseconds[1] = -1;
  // Until just after the change at the latest.
  s.stallAtMicroseconds = 0;
  s.stallMicroseconds = at + 2000;
  s.signals.clear();
}

// A run of the other tool on the same directory, at a moment or while the
// run is held at one of its writes.
SecondRun chooseSecondRun(Random& random, const ChoiceInputs& inputs) {
  SecondRun second;
  const Tool tool = inputs.call->tool != Tool::objrub ? Tool::objrub
                    : chance(random, 70)              ? Tool::modsetDebug
                                                      : Tool::modsetRelease;
  second.call = chooseCallOf(random, tool);
  second.atMicroseconds = moment(random, inputs.plainRunMicroseconds);
  const bool aimed = inputs.aim == Aim::secondRun;
  const bool held = chance(random, aimed ? 90 : 70);
  // Aimed, mostly at the first write, which the first file's first lines
  // get.
  auto writes = static_cast<std::int64_t>(inputs.rewriteOffsets.size());
  if (aimed && chance(random, 60)) writes = std::min<std::int64_t>(writes, 1);
  const auto write = static_cast<int>(below(random, writes));
  if (held && inputs.holdsWrites && writes > 0) second.heldAtWrite = write;
  return second;
}

// The run's other surroundings kept plain beside a second run, so that
// what each run leaves is the other's and its own alone: no terminal to
// answer while the harness waits for the second run, no signal, limit,
// change, stall or failing file system.
void keepPlainBesideSecondRun(Surroundings& s) {
  for (int fd = 0; fd < 3; ++fd) {
    if (s.descriptors[fd] == Descriptor::terminal)
      s.descriptors[fd] = Descriptor::file;
    s.nonBlocking[fd] = false;
  }
  s.signals.clear();
  s.change.reset();
  s.stallAtMicroseconds = -1;
  s.stallMicroseconds = 0;
  s.openFiles.reset();
  s.fileSize.reset();
  s.addressSpace.reset();
  s.failingCalls.reset();
  s.fullDisk = false;
}

}  // namespace

std::optional<Aim> aimNamed(const std::string& name) {
  for (const Aim aim :
       {Aim::wholeSecond, Aim::lineStart, Aim::hole, Aim::secondRun})
    if (name == aimName(aim)) return aim;
  return std::nullopt;
}

const char* aimName(Aim aim) {
  switch (aim) {
    case Aim::none:
      return "none";
    case Aim::wholeSecond:
      return "whole-second";
    case Aim::lineStart:
      return "line-start";
    case Aim::hole:
      return "hole";
    case Aim::secondRun:
      return "second-run";
  }
  return "?";
}

Surroundings chooseSurroundings(Random& random, const ChoiceInputs& inputs) {
  // In parts: the style check's analysis of optionals takes minutes over
  // all of them in one function.
  Surroundings s;
  chooseStreams(random, s, inputs);
  chooseLimitsAndChange(random, s, inputs);
  chooseTerminal(random, s);
  chooseReader(random, s, inputs);
  // Chosen last and always drawn, so that a seed chooses everything else
  // the same whether the failing file system is there or not.
  const std::optional<FailingCalls> failing =
      chooseFailingCalls(random, inputs.plainRunMicroseconds);
  if (inputs.failingFileSystem) s.failingCalls = failing;
  // After it, and also always drawn: the disk of whole-second times, a
  // change made while the run is held, a second run.
  bool wholeSeconds = chance(random, 10);
  bool heldChange = chance(random, 10);
  bool lineStartOnly = chance(random, 50);
  bool second = chance(random, 4);
  const bool fullDiskAimed = chance(random, 50);
  switch (inputs.aim) {
    case Aim::none:
      break;
    case Aim::wholeSecond:
      wholeSeconds = true;
      heldChange = true;
      s.failingCalls.reset();
      s.fullDisk = false;
      second = false;
      break;
    case Aim::lineStart:
      // On FUSE, where lines are read back before their writes; no call
      // failing and the mount kept.
      heldChange = true;
      lineStartOnly = true;
      s.failingCalls.reset();
      if (inputs.failingFileSystem)
        s.failingCalls = FailingCalls{0, 1, {"EIO"}, -1};
      wholeSeconds = false;
      second = false;
      break;
    case Aim::hole:
      s.fullDisk = fitsSmallDisk(inputs) && fullDiskAimed;
      if (s.fullDisk) s.failingCalls.reset();
      heldChange = false;
      second = false;
      break;
    case Aim::secondRun:
      second = true;
      break;
  }
  if (s.failingCalls) s.fullDisk = false;
  if (s.fullDisk) s.change.reset();
  s.wholeSecondDisk = wholeSeconds && inputs.wholeSecondDisk &&
                      fitsOwnDisk(inputs) && !s.fullDisk && !s.failingCalls;
  if (heldChange && !s.fullDisk)
    chooseHeldChange(random, s, inputs, lineStartOnly);
  const SecondRun secondRun = chooseSecondRun(random, inputs);
  if (second) {
    s.secondRun = secondRun;
    keepPlainBesideSecondRun(s);
  }
  return s;
}

namespace {

ToolCall chooseCallOf(Random& random, Tool tool) {
  ToolCall call;
  call.tool = tool;
  // Where the run starts and how it names the directory.
  struct Form {
    std::vector<std::string> arguments;
    const char* directory;
    const char* shown;
  };
  const bool modset = call.tool != Tool::objrub;
  const std::string flag = call.tool == Tool::modsetRelease ? "/0" : "/1";
  const std::vector<Form> forms =
      modset ? std::vector<Form>{{{flag}, ".", "./"},
                                 {{flag, "proj"}, "proj", "proj/"},
                                 {{flag, "./proj/"}, "proj", "./proj/"},
                                 {{flag + ":proj"}, "proj", "proj/"}}
             : std::vector<Form>{{{}, ".", "./"},
                                 {{"proj"}, "proj", "proj/"},
                                 {{"proj/"}, "proj", "proj/"},
                                 {{"./proj"}, "proj", "./proj/"}};
  const Form& form =
      forms[below(random, static_cast<std::int64_t>(forms.size()))];
  call.arguments = form.arguments;
  call.directory = form.directory;
  call.shownDirectory = form.shown;
  return call;
}

}  // namespace

ToolCall chooseCall(Random& random) {
  const std::int64_t tool = below(random, 100);
  return chooseCallOf(random, tool < 50   ? Tool::objrub
                              : tool < 85 ? Tool::modsetDebug
                                          : Tool::modsetRelease);
}

}  // namespace pwb::testing::surroundings
