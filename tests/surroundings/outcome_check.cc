#include "tests/surroundings/outcome_check.h"

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "common/files/line_scan.h"
#include "common/files/line_writer.h"
#include "tests/expected_report.h"
#include "tests/fault_matrix.h"
#include "tests/file_system_errors.h"
#include "tests/surroundings/terminal_output.h"

namespace pwb::testing::surroundings {

namespace {

using Bytes = std::optional<std::string>;

constexpr std::int64_t pageSize = 4096;
constexpr int noMemory = 7;
constexpr int noMemoryForText = 14;
constexpr int lineTooLong = 5;
constexpr int diskFull = 61;
constexpr int notStarted = 127;
// The harness's child could not enter the directory the program starts in.
constexpr int cannotEnter = 126;
constexpr std::string_view keyWait = "\r\nHit any key to return to system";

// ---- The files ------------------------------------------------------------

// One file's share of a trace: done, the rewrites of it that are done, and
// how many bytes of the next one (-1: none).
struct LocalState {
  int done = 0;
  int partial = -1;
  friend bool operator<(const LocalState& a, const LocalState& b) {
    return a.done != b.done ? a.done < b.done : a.partial < b.partial;
  }
};

// A file's bytes under a sequence of writes; once it is removed or replaced
// the writes reach the old file, which no name shows any more.
struct FileUnderRun {
  Bytes bytes;
  bool orphaned = false;

  // With `lineEnd` the write carries the line's own line end along.
  void write(const Rewrite& rewrite, int partial, bool lineEnd) {
    if (orphaned || !bytes) return;
    const std::string written =
        lineEnd ? rewrite.bytes + rewrite.lineEnd : rewrite.bytes;
    const std::size_t length =
        partial < 0
            ? written.size()
            : std::min(written.size(), static_cast<std::size_t>(partial));
    const auto offset = static_cast<std::size_t>(rewrite.offset);
    if (bytes->size() < offset + length) bytes->resize(offset + length, '\0');
    bytes->replace(offset, length, written, 0, length);
  }
  void change(const Change& change) {
    if (orphaned) return;
    bytes = applyChange(change, bytes);
    orphaned =
        change.kind == ChangeKind::remove || change.kind == ChangeKind::replace;
  }
};

// Where the rewrite of a line holding NUL bytes goes to the file in
// pieces: its text bytes alone, piece by piece between the NULs (a hole
// inside the line is never written), or a block of the line at a time. A
// run that ends between two of them leaves the line part old, part new.
std::vector<int> pieceCuts(const Rewrite& rewrite) {
  std::vector<int> cuts;
  const std::string& bytes = rewrite.bytes;
  for (std::size_t i = 1; i < bytes.size(); ++i)
    if (bytes[i] == '\0' && bytes[i - 1] != '\0')
      cuts.push_back(static_cast<int>(i));
  if (cuts.empty()) return cuts;
  for (std::size_t at = LineScan::blockSize; at < bytes.size();
       at += LineScan::blockSize)
    cuts.push_back(static_cast<int>(at));
  return cuts;
}

bool isPieceCut(const Rewrite& rewrite, int cut) {
  const std::vector<int> cuts = pieceCuts(rewrite);
  return std::find(cuts.begin(), cuts.end(), cut) != cuts.end();
}

// Where a write may be seen cut short: at the file size limit, and at a
// page boundary inside it when the run was killed outright; a line in
// pieces between two of them, where a signal or a failing call may end
// the run.
std::vector<int> partialCuts(const Rewrite& rewrite, const Surroundings& s) {
  std::vector<int> cuts;
  const std::int64_t begin = rewrite.offset;
  const auto end = begin + static_cast<std::int64_t>(rewrite.bytes.size());
  if (s.fileSize && *s.fileSize > begin && *s.fileSize < end)
    cuts.push_back(static_cast<int>(*s.fileSize - begin));
  if (s.sent(SIGKILL))
    for (std::int64_t page = (begin / pageSize + 1) * pageSize; page < end;
         page += pageSize)
      cuts.push_back(static_cast<int>(page - begin));
  if (s.sent(SIGKILL) || s.firstTermination() || s.failingCalls)
    for (const int cut : pieceCuts(rewrite)) cuts.push_back(cut);
  // The CR LF a last line gets is the one part of a rewrite that needs new
  // room: on a full disk the write that carries it is cut where the file
  // ended, its text bytes written.
  const std::string& bytes = rewrite.bytes;
  if (s.fullDisk && bytes.size() >= 2 &&
      bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
    cuts.push_back(static_cast<int>(bytes.size() - 2));
  return cuts;
}

class FileStates {
 public:
  FileStates(const Trace& trace, const CheckedRun& run)
      : trace_(trace), run_(run) {}

  // The states each file may be in; false, with the reason, when a file is
  // in none.
  bool find(std::string& why) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : run_.project->files) names.insert(name);
    for (const auto& [name, bytes] : trace_.initial) names.insert(name);
    for (const auto& [name, bytes] : run_.outcome->directory.files)
      names.insert(name);
    for (const std::string& name : names) {
      std::vector<int> rewrites;
      for (std::size_t i = 0; i < trace_.rewrites.size(); ++i)
        if (trace_.rewrites[i].name == name)
          rewrites.push_back(static_cast<int>(i));
      const std::set<LocalState> states = statesOf(name, rewrites);
      if (states.empty()) {
        why = mismatch(name);
        return false;
      }
      if (!rewrites.empty())
        files_.push_back(
            {rewrites.front(), static_cast<int>(rewrites.size()), states});
    }
    return true;
  }

  // How far each file whose rewrites are not all done may have come, in
  // words: where that disagrees with the run's order, a file lacks one of
  // its rewrites while a later file has its own.
  std::string describeStates() const {
    std::string text;
    for (const FileShare& file : files_) {
      if (file.states.contains({file.count, -1})) continue;
      if (!text.empty()) text += ",";
      text += " " + trace_.rewrites[file.first].name + ":";
      for (const LocalState& state : file.states)
        if (state.partial < 0)
          text += " " + std::to_string(state.done) + "/" +
                  std::to_string(file.count);
    }
    return text.empty() ? "" : "; the rewrites done of" + text;
  }

  // The rewrites done in all, with bytes of the next one, that every file's
  // state agrees with.
  std::vector<LocalState> cuts() const {
    std::set<LocalState> candidates = {{0, -1}};
    candidates.insert({static_cast<int>(trace_.rewrites.size()), -1});
    for (const FileShare& file : files_)
      for (const LocalState& state : file.states)
        candidates.insert({file.first + state.done, state.partial});
    std::vector<LocalState> agreed;
    for (const LocalState& cut : candidates)
      if (std::all_of(files_.begin(), files_.end(),
                      [&](const FileShare& f) { return f.agrees(cut); }))
        agreed.push_back(cut);
    return agreed;
  }

 private:
  struct FileShare {
    int first = 0;
    int count = 0;
    std::set<LocalState> states;

    bool agrees(const LocalState& cut) const {
      const int done = std::clamp(cut.done - first, 0, count);
      const bool inside = cut.done >= first && cut.done < first + count;
      return states.contains({done, inside ? cut.partial : -1});
    }
  };

  bool isChanged(const std::string& name) const {
    return run_.surroundings->change && run_.surroundings->change->name == name;
  }

  Bytes initial(const std::string& name) const {
    const auto found = trace_.initial.find(name);
    if (found == trace_.initial.end()) return std::nullopt;
    return found->second;
  }

  Bytes observed(const std::string& name) const {
    const auto& files = run_.outcome->directory.files;
    const auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }

  // The other run's rewrites of `name`, in its order.
  std::vector<const Rewrite*> otherRewrites(const std::string& name) const {
    std::vector<const Rewrite*> found;
    if (run_.otherRun)
      for (const Rewrite& rewrite : *run_.otherRun)
        if (rewrite.name == name) found.push_back(&rewrite);
    return found;
  }

  // The file after `done` rewrites and a part of the next, with the change
  // made after `changeAt` of those writes (never when negative), and the
  // other run's first `others`.
  Bytes simulate(const std::string& name, const std::vector<int>& rewrites,
                 const LocalState& state, int changeAt, bool lineEnds = false,
                 const std::vector<const Rewrite*>& others = {}) const {
    FileUnderRun file{initial(name)};
    const int writes = state.done + (state.partial >= 0 ? 1 : 0);
    for (int i = 0; i <= writes; ++i) {
      const std::optional<Change>& change = run_.surroundings->change;
      if (i == changeAt && change) file.change(*change);
      if (i == writes) break;
      file.write(trace_.rewrites[rewrites[i]],
                 i < state.done ? -1 : state.partial, lineEnds);
    }
    // The two tools rewrite different lines, so the order of the two
    // runs' writes does not show.
    for (const Rewrite* other : others) file.write(*other, -1, false);
    return file.bytes;
  }

  bool possible(const std::string& name, const std::vector<int>& rewrites,
                const LocalState& state) const {
    const Bytes now = observed(name);
    const bool changed =
        isChanged(name) && (trace_.timing == ChangeTiming::duringScan ||
                            trace_.timing == ChangeTiming::afterCheck);
    if (!changed) {
      const std::vector<const Rewrite*> others = otherRewrites(name);
      for (std::size_t done = 0; done <= others.size(); ++done)
        if (simulate(name, rewrites, state, -1, false,
                     {others.begin(),
                      others.begin() + static_cast<std::ptrdiff_t>(done)}) ==
            now)
          return true;
      return false;
    }
    // The change falls after some of the writes, or after the run's end.
    // A write after a truncation may show whether it carried the line's
    // own line end along, which elsewhere writes the same bytes again.
    const int writes = state.done + (state.partial >= 0 ? 1 : 0);
    const std::vector<Span> spans = gatheredSpans(rewrites, state);
    const Bytes unchanged = simulate(name, rewrites, state, -1);
    for (int at = 0; at <= writes; ++at)
      if (eitherLineEnd(simulate(name, rewrites, state, at, false),
                        simulate(name, rewrites, state, at, true), now, spans,
                        unchanged))
        return true;
    return false;
  }

  struct Span {
    std::int64_t begin = 0;
    std::int64_t end = 0;
  };

  // Where rewritten lines may have gone to the file in one write with the
  // bytes between them: three or more of one block. Those bytes are read
  // back just before the write, so a change made by another process in
  // between may be undone there.
  std::vector<Span> gatheredSpans(const std::vector<int>& rewrites,
                                  const LocalState& state) const {
    std::vector<Span> spans;
    const int writes = state.done + (state.partial >= 0 ? 1 : 0);
    constexpr auto block = static_cast<std::int64_t>(LineScan::blockSize);
    int first = 0;
    for (int i = 1; i <= writes; ++i) {
      const Rewrite& start = trace_.rewrites[rewrites[first]];
      const bool sameBlock =
          i < writes &&
          trace_.rewrites[rewrites[i]].offset / block == start.offset / block;
      if (sameBlock) continue;
      if (i - first >= static_cast<int>(GatheredLines::linesForOneWrite)) {
        const Rewrite& last = trace_.rewrites[rewrites[i - 1]];
        spans.push_back({start.offset, last.offset + static_cast<std::int64_t>(
                                                         last.bytes.size())});
      }
      first = i;
    }
    return spans;
  }

  // `now` is `without` or `with`, or a mix of the two where they differ;
  // inside a gathered span it may also hold the bytes of the run without
  // the change.
  static bool eitherLineEnd(const Bytes& without, const Bytes& with,
                            const Bytes& now, const std::vector<Span>& spans,
                            const Bytes& unchanged) {
    if (!without || !with || !now) return without == now || with == now;
    if (now->size() != without->size() && now->size() != with->size())
      return false;
    const auto inSpan = [&](std::size_t i) {
      const auto at = static_cast<std::int64_t>(i);
      return std::any_of(spans.begin(), spans.end(), [&](const Span& span) {
        return at >= span.begin && at < span.end;
      });
    };
    for (std::size_t i = 0; i < now->size(); ++i) {
      const char c = (*now)[i];
      const bool asWith = i < with->size() && (*with)[i] == c;
      const bool asWithout = i < without->size() && (*without)[i] == c;
      const bool asUnchanged =
          unchanged && i < unchanged->size() && (*unchanged)[i] == c;
      if (!asWith && !asWithout && !(asUnchanged && inSpan(i))) return false;
    }
    return true;
  }

  std::set<LocalState> statesOf(const std::string& name,
                                const std::vector<int>& rewrites) const {
    std::set<LocalState> states;
    for (int done = 0; done <= static_cast<int>(rewrites.size()); ++done) {
      if (possible(name, rewrites, {done, -1})) states.insert({done, -1});
      if (done == static_cast<int>(rewrites.size())) break;
      for (int cut :
           partialCuts(trace_.rewrites[rewrites[done]], *run_.surroundings))
        if (possible(name, rewrites, {done, cut})) states.insert({done, cut});
    }
    return states;
  }

  std::string mismatch(const std::string& name) const {
    const Bytes before = run_.project->files.contains(name)
                             ? Bytes(run_.project->files.at(name))
                             : std::nullopt;
    const Bytes now = observed(name);
    if (!now) return name + " is gone";
    const Bytes laidOut = before ? before : initial(name);
    if (!laidOut) return name + " appeared";
    const std::string& was = *laidOut;
    std::size_t at = 0;
    while (at < was.size() && at < now->size() && was[at] == (*now)[at]) ++at;
    std::string text = name + ": " + std::to_string(now->size()) +
                       " bytes (laid out with " + std::to_string(was.size()) +
                       "), neither as it was nor in any state the run passes "
                       "through; first changed byte " +
                       std::to_string(at);
    // Report bytes written into the file show as a piece of the report a
    // little after its first changed byte.
    for (std::size_t from = at; from < at + 256 && from + 16 <= now->size();
         ++from) {
      if (trace_.report.find(now->substr(from, 16)) == std::string::npos)
        continue;
      text += "; from byte " + std::to_string(from) + " it holds the report";
      break;
    }
    const Step& last = trace_.steps.back();
    if (last.failure != 0)
      text += "; the run must end with error " + std::to_string(last.failure) +
              (last.name.empty() ? "" : " at " + last.name);
    return text;
  }

  const Trace& trace_;
  const CheckedRun& run_;
  std::vector<FileShare> files_;
};

// ---- The notes after the run ---------------------------------------------

// What a stream that also received the notes a run writes on standard
// error after it ends holds before them, and the notes, their line ends
// as LF. They begin where the program's name and a colon first stand: no
// report shows that (no listed name holds a colon).
struct SplitStream {
  std::string before;
  std::string notes;
};

SplitStream splitNotes(std::string_view bytes, std::string_view moduleName) {
  std::string opening(moduleName);
  for (char& c : opening) c = static_cast<char>(c - 'A' + 'a');
  opening += ": ";
  std::size_t at = std::min(bytes.find(opening), bytes.size());
  if (at == bytes.size()) {
    // Cut short, by the size limit, within the notes' opening: a line
    // that begins as they do and stops there.
    const std::size_t line = bytes.find_last_of('\n') + 1;
    const std::string_view last = bytes.substr(line);
    if (!last.empty() && opening.compare(0, last.size(), last) == 0) at = line;
  }
  SplitStream split{std::string(bytes.substr(0, at)), ""};
  // A terminal shows each LF as CR LF.
  for (const char c : bytes.substr(at))
    if (c != '\r') split.notes += c;
  return split;
}

// The notes a run ending at `step` writes: those of the scans done before
// it, and the step's own where a line too long ends the run there.
std::string notesAt(const Trace& trace, std::size_t step, int failure) {
  std::string notes;
  for (std::size_t i = 0; i < step && i < trace.steps.size(); ++i)
    notes += trace.steps[i].note;
  if (step < trace.steps.size() && failure == lineTooLong)
    notes += trace.steps[step].note;
  return notes;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n') + 1, text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

// The notes as a run's surroundings let them be seen.
class NotesCheck {
 public:
  explicit NotesCheck(const CheckedRun& run) {
    const Surroundings& s = *run.surroundings;
    const RunOutcome& outcome = *run.outcome;
    const std::string_view module = run.call->moduleName();
    switch (s.descriptors[2]) {
      case Descriptor::devNull:
      case Descriptor::closed:
        seen_ = false;
        break;
      case Descriptor::file:
        notes_ = s.errorsWithOutput
                     ? splitNotes(outcome.output.bytes, module).notes
                     : outcome.errors.bytes;
        mayBeCut_ = s.fileSize.has_value();
        break;
      case Descriptor::pipe:
        notes_ = outcome.errors.bytes;
        mayBeCut_ = !outcome.errors.whole;
        break;
      case Descriptor::terminal:
        notes_ = splitNotes(outcome.terminal, module).notes;
        break;
    }
    // Without memory a note is left out.
    mayLack_ = s.addressSpace.has_value();
    // Beside another run, a file that run rewrites may be scanned before
    // its rewrite or after it, which may give it the CR LF a last line
    // gets: whether its line ends are named is left open.
    if (run.otherRun) {
      std::string program(module);
      for (char& c : program) c = static_cast<char>(c - 'A' + 'a');
      for (const Rewrite& rewrite : *run.otherRun) {
        std::string shown = run.call->shownDirectory + rewrite.name;
        for (char& c : shown)
          if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
        std::string start = program;
        start += ": ";
        start += shown;
        start += ": lines end in ";
        unsureNotes_.insert(std::move(start));
      }
      notes_ = withoutUnsureNotes(notes_);
    }
    takeFailureNote(module);
  }

  // Whether what was seen after a failure, the failure's own line in words
  // first where it is there (its number `number`, 0 for any), may be
  // `expected`, or (`cut`) a prefix of it.
  bool agreesAfterFailure(std::string_view expected, bool cut,
                          int number) const {
    if (cutFailureNote_) return true;
    if (!failureNote_) return agrees(expected, cut);
    if (number != 0 && *failureNote_ != number) return false;
    NotesCheck rest = *this;
    rest.notes_ = afterFailureNote_;
    rest.failureNote_.reset();
    return rest.agrees(expected, cut);
  }

  // Whether what was seen may be `expected`, or (`cut`) a prefix of it.
  bool agrees(std::string_view expectedNotes, bool cut) const {
    const std::string expected = withoutUnsureNotes(expectedNotes);
    if (!seen_ || notes_ == expected) return true;
    cut = cut || mayBeCut_;
    if (cut && expected.substr(0, notes_.size()) == notes_) return true;
    if (!mayLack_) return false;
    // Some lines left out; the last seen may be cut.
    const std::vector<std::string_view> wanted = linesOf(expected);
    std::size_t next = 0;
    for (const std::string_view line : linesOf(notes_)) {
      const bool lineCut = cut && line.back() != '\n';
      const auto matches = [&](std::string_view want) {
        return want == line || (lineCut && want.substr(0, line.size()) == line);
      };
      while (next < wanted.size() && !matches(wanted[next])) ++next;
      if (next == wanted.size()) return false;
      ++next;
    }
    return true;
  }

  const std::string& seen() const { return notes_; }

  // The first line in which what was seen differs from `expected`.
  std::string difference(std::string_view expected) const {
    const std::vector<std::string_view> seen = linesOf(notes_);
    const std::vector<std::string_view> wanted = linesOf(expected);
    std::size_t i = 0;
    while (i < seen.size() && i < wanted.size() && seen[i] == wanted[i]) ++i;
    const auto line = [](const std::vector<std::string_view>& lines,
                         std::size_t at) {
      return at < lines.size() ? "\"" + std::string(lines[at]) + "\""
                               : std::string("nothing");
    };
    return "standard error holds " + line(seen, i) + " as its note " +
           std::to_string(i + 1) + ", where the run gives " + line(wanted, i);
  }

 private:
  // A failed run's line in words comes first: "objrub: ... (error NN)".
  void takeFailureNote(std::string_view module) {
    std::string opening(module);
    for (char& c : opening) c = static_cast<char>(c - 'A' + 'a');
    opening += ": ";
    if (notes_.size() < opening.size()) {
      // Cut short before its opening ends: any note's line, the failure's
      // among them.
      cutFailureNote_ = mayBeCut_ && !notes_.empty() &&
                        opening.compare(0, notes_.size(), notes_) == 0;
      return;
    }
    if (notes_.compare(0, opening.size(), opening) != 0) return;
    const std::size_t end = notes_.find('\n');
    if (end == std::string::npos) {
      // Cut short: it may be the failure's line as well as a note's.
      cutFailureNote_ = mayBeCut_;
      return;
    }
    const std::string_view line = std::string_view(notes_).substr(0, end);
    static constexpr std::string_view marker = " (error ";
    if (line.size() < marker.size() + 3 || line.back() != ')' ||
        line.substr(line.size() - marker.size() - 3, marker.size()) != marker)
      return;
    failureNote_ =
        std::atoi(std::string(line.substr(line.size() - 3, 2)).c_str());
    afterFailureNote_ = notes_.substr(end + 1);
  }

  std::string withoutUnsureNotes(std::string_view notes) const {
    if (unsureNotes_.empty()) return std::string(notes);
    std::string kept;
    for (const std::string_view line : linesOf(notes))
      if (std::none_of(unsureNotes_.begin(), unsureNotes_.end(),
                       [&](const std::string& start) {
                         return line.substr(0, start.size()) == start;
                       }))
        kept += line;
    return kept;
  }

  bool seen_ = true;
  std::string notes_;
  std::set<std::string> unsureNotes_;
  bool mayBeCut_ = false;
  bool mayLack_ = false;
  std::optional<int> failureNote_;
  bool cutFailureNote_ = false;
  std::string afterFailureNote_;
};

// ---- The report -----------------------------------------------------------

// How what descriptor 1 received is held against a report.
enum class OutputForm {
  none,           // nothing to read: /dev/null, closed
  bytes,          // a file or a pipe read to its end
  cutBytes,       // a pipe whose reader went away: a prefix
  limited,        // a file under a size limit: at most that many bytes
  screen,         // the terminal, console form: the characters shown
  terminalLines,  // the terminal, redirected form, its LF shown as CR LF
};

bool wildcardEqual(std::string_view expected, std::string_view observed) {
  if (expected.size() != observed.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char e = expected[i];
    const char o = observed[i];
    if (e == '\0') {
      const bool digit = (o >= '0' && o <= '9') || (o >= 'A' && o <= 'F');
      if (!digit) return false;
    } else if (e != o) {
      return false;
    }
  }
  return true;
}

class ReportCheck {
 public:
  ReportCheck(const Trace& trace, const CheckedRun& run)
      : trace_(trace), s_(*run.surroundings) {
    const RunOutcome& outcome = *run.outcome;
    form_ = formOf(outcome);
    // The notes after the run follow the report where they share its file
    // or its terminal.
    const std::string_view module = run.call->moduleName();
    switch (form_) {
      case OutputForm::screen:
        observed_ =
            readTerminalOutput(splitNotes(outcome.terminal, module).before)
                .text;
        break;
      case OutputForm::terminalLines:
        observed_ = splitNotes(outcome.terminal, module).before;
        break;
      default:
        observed_ = s_.errorsWithOutput
                        ? splitNotes(outcome.output.bytes, module).before
                        : outcome.output.bytes;
    }
    transformed_ = transform(trace.report);
    shown_.reserve(trace.report.size() + 1);
    shown_.push_back(0);
    for (const char c : trace.report)
      shown_.push_back(shown_.back() + shownSize(c));
  }

  bool captured() const { return form_ != OutputForm::none; }
  const std::string& observed() const { return observed_; }

  // Whether the output is the report's first `printed` bytes and `tail`:
  // exactly, or (`exact` false) a prefix of that at least `atLeast` report
  // bytes long.
  bool agrees(std::size_t printed, std::string_view tail, bool exact,
              std::size_t atLeast = 0) const {
    if (form_ == OutputForm::none) return true;
    if (form_ == OutputForm::cutBytes) {
      exact = false;
      atLeast = 0;
    }
    std::string_view head =
        std::string_view(transformed_).substr(0, shown_[printed]);
    std::string tailShown = transform(tail);
    std::size_t least = shown_[std::min(atLeast, printed)];
    if (form_ == OutputForm::limited && s_.fileSize) {
      const auto limit = static_cast<std::size_t>(*s_.fileSize);
      if (head.size() > limit) {
        head = head.substr(0, limit);
        tailShown.clear();
      } else if (head.size() + tailShown.size() > limit) {
        tailShown.resize(limit - head.size());
      }
      least = std::min(least, limit);
    }
    const std::size_t whole = head.size() + tailShown.size();
    const std::string_view seen = observed_;
    if (exact && seen.size() != whole) return false;
    if (seen.size() > whole || seen.size() < least) return false;
    const std::size_t inHead = std::min(seen.size(), head.size());
    return wildcardEqual(head.substr(0, inHead), seen.substr(0, inHead)) &&
           wildcardEqual(
               std::string_view(tailShown).substr(0, seen.size() - inHead),
               seen.substr(inHead));
  }

  // The printed lengths at which a piece of the report ends, in [lo, hi],
  // whose output could be exactly what was seen.
  std::vector<std::size_t> printedCandidates(std::size_t lo,
                                             std::size_t hi) const {
    std::vector<std::size_t> found;
    const auto& b = trace_.boundaries;
    for (auto it = std::lower_bound(b.begin(), b.end(), lo);
         it != b.end() && *it <= hi; ++it)
      found.push_back(*it);
    return found;
  }

 private:
  OutputForm formOf(const RunOutcome& outcome) const {
    switch (s_.descriptors[1]) {
      case Descriptor::devNull:
      case Descriptor::closed:
        return OutputForm::none;
      case Descriptor::pipe:
        return outcome.output.whole ? OutputForm::bytes : OutputForm::cutBytes;
      case Descriptor::file:
        // Descriptor 2 on the same file writes only when nothing started.
        return s_.fileSize ? OutputForm::limited : OutputForm::bytes;
      case Descriptor::terminal:
        return s_.screenReport() ? OutputForm::screen
                                 : OutputForm::terminalLines;
    }
    return OutputForm::none;
  }

  // What one report byte becomes in the output.
  std::size_t shownSize(char c) const {
    if (form_ == OutputForm::screen) return c == '\r' || c == '\n' ? 0 : 1;
    if (form_ == OutputForm::terminalLines) return c == '\n' ? 2 : 1;
    return 1;
  }

  std::string transform(std::string_view text) const {
    if (form_ == OutputForm::screen) return shownText(text);
    if (form_ == OutputForm::terminalLines) return withTerminalLineEnds(text);
    return std::string(text);
  }

  const Trace& trace_;
  const Surroundings& s_;
  OutputForm form_ = OutputForm::none;
  std::string observed_;
  std::string transformed_;
  std::vector<std::size_t> shown_;  // transformed length of each prefix
};

std::string tailOf(std::string_view text) {
  std::string tail;
  for (const char c : text.substr(text.size() > 60 ? text.size() - 60 : 0)) {
    if (c == '\r')
      tail += "\\r";
    else if (c == '\n')
      tail += "\\n";
    else if (c == '\0')
      tail += '#';
    else
      tail += c;
  }
  return tail;
}

// ---- The end --------------------------------------------------------------

struct Failure {
  std::size_t step = 0;
  int number = 0;
  std::string_view location;  // pinned first half, when known
  std::size_t printed = 0;    // the report before the failure report
  // Where the report may also stand, at any piece from here to `printed`
  // (a scan's read failing after some positions); none when SIZE_MAX.
  std::size_t printedFrom = SIZE_MAX;
  // A scan's call that may come once the scan has read its file to the end
  // (its close): the note on the file may stand after the failure's.
  bool afterTheScan = false;
};

// The failure numbers a call of `phase` may end the run with on the failing
// file system, one for each error it hands out.
std::vector<int> failingNumbers(const FailingCalls& calls, Phase phase) {
  std::vector<int> numbers;
  for (const std::string& name : calls.errors)
    for (const FileSystemError& error : fileSystemErrors)
      if (name == error.name)
        numbers.push_back(expectedNumber(error.hostError, phase));
  // The mount gone: every call fails as with ENOTCONN, and a read in
  // flight through the page cache as its page does, with EIO. An open that
  // found its file gone just before takes the directory it cannot check
  // any more for a missing one.
  if (calls.goneAtMicroseconds >= 0) {
    numbers.push_back(expectedNumber(HostError::other, phase));
    numbers.push_back(expectedNumber(HostError::ioError, phase));
    if (phase != Phase::reading)
      numbers.push_back(expectedNumber(HostError::pathNotFound, phase));
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::string failureText(const CheckedRun& run, const Failure& failure) {
  std::string text =
      failureLineStart(failure.number, std::string(run.call->moduleName()));
  text += failure.location.empty() ? std::string(4, '\0')
                                   : std::string(failure.location);
  text += ':';
  text += std::string(4, '\0');
  text += "\r\n";
  return text;
}

class EndCheck {
 public:
  EndCheck(const Trace& trace, const CheckedRun& run, const ReportCheck& report,
           const NotesCheck& notes)
      : trace_(trace),
        run_(run),
        s_(*run.surroundings),
        report_(report),
        notes_(notes) {}

  bool holds(const LocalState& cut, std::string& why) const {
    const int status = run_.outcome->waitStatus;
    const std::size_t count = trace_.rewrites.size();
    const auto g = static_cast<std::size_t>(cut.done);
    lo_ = g > 0 ? trace_.rewriteStep[g - 1] : 0;
    hi_ = g < count ? trace_.rewriteStep[g] : trace_.steps.size() - 1;
    // Before its first step a run may have printed nothing yet.
    printedLo_ = g > 0 ? trace_.steps[lo_].printedEarliest : 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      return exitedNormally(cut, why);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 255)
      return failed(cut, why);
    if (WIFSIGNALED(status)) {
      // A signal may come while the notes are written.
      if (!notes_.agreesAfterFailure(notesAt(trace_, hi_ + 1, lineTooLong),
                                     true, 0)) {
        why = "killed, and standard error holds more than the notes: \"" +
              tailOf(notes_.seen()) + "\"";
        return false;
      }
      return signalled(WTERMSIG(status), cut, why);
    }
    why = "ended with " + describeEnd(status);
    return false;
  }

 private:
  std::size_t printedBefore(std::size_t step) const {
    return trace_.printedBefore[step];
  }

  // The failures the run may have ended with between the cut's writes, each
  // with the report printed before it.
  std::vector<Failure> failures(const LocalState& cut) const {
    std::vector<Failure> found;
    const auto add = [&](std::size_t step, int number,
                         std::string_view location) {
      const Step& st = trace_.steps[step];
      found.push_back({step, number, location, printedBefore(step)});
      if (st.printedEarliest != printedBefore(step))
        found.push_back({step, number, location, st.printedEarliest});
    };
    const std::size_t first = cut.partial >= 0 ? hi_ : (cut.done > 0 ? lo_ : 0);
    for (std::size_t step = first; step <= hi_; ++step) {
      const Step& st = trace_.steps[step];
      const bool atDoneWrite = cut.done > 0 && step == lo_ && cut.partial < 0;
      if (atDoneWrite || cut.partial >= 0) {
        addAtCutWrite(step, cut.partial >= 0, add);
        continue;
      }
      if (st.failure != 0) add(step, st.failure, st.location);
      for (const int number : st.mayFailUnwritten)
        add(step, number, st.location);
      if (s_.failingCalls)
        addFileSystemFailures(*s_.failingCalls, step, add, found);
      if (s_.addressSpace) {
        add(step, noMemory, {});
        add(step, noMemoryForText, {});
      }
    }
    return found;
  }

  // The failures at the write the cut stands at: one whose changed bytes
  // all landed, its line end cut, or one the size limit cut short
  // (`cutShort`), at the limit. On the failing file system the calls after
  // it may fail first: the lines then written one at a time, the file's
  // close, or a mount that went away after making the write, before
  // saying so.
  template <typename Add>
  void addAtCutWrite(std::size_t step, bool cutShort, const Add& add) const {
    const Step& st = trace_.steps[step];
    const bool limit = cutShort
                           ? st.failure == diskFull || st.mayFail == diskFull
                           : st.mayFail != 0;
    if (limit) add(step, diskFull, st.location);
    if (s_.failingCalls)
      for (const int number : failingNumbers(*s_.failingCalls, Phase::writing))
        add(step, number, st.location);
  }

  // The failures a file call at `step` may end the run with on the failing
  // file system: its listings, its opens, a scan's reads up to the end of
  // the file, a rewrite's reads, writes and close.
  template <typename Add>
  void addFileSystemFailures(const FailingCalls& calls, std::size_t step,
                             const Add& add,
                             std::vector<Failure>& found) const {
    const Step& st = trace_.steps[step];
    switch (st.kind) {
      case StepKind::listing:
        for (const int number : failingNumbers(calls, Phase::listing))
          add(step, number, st.location);
        break;
      case StepKind::openForReading:
        for (const int number : failingNumbers(calls, Phase::opening))
          add(step, number, st.location);
        for (const int number : failingNumbers(calls, Phase::reading))
          found.push_back({step, number, st.location, st.scanPrinted,
                           printedBefore(step), true});
        break;
      case StepKind::openForWriting:
      case StepKind::write:
        for (const int number : failingNumbers(calls, Phase::writing))
          add(step, number, st.location);
        break;
      case StepKind::print:
      case StepKind::scan:
      case StepKind::end:
        break;
    }
  }

  // Where the failure report may stand: after the report printed before
  // the failure's step; memory may run out after any piece of it.
  std::vector<std::size_t> printedPoints(const Failure& failure) const {
    std::vector<std::size_t> points{failure.printed};
    if (failure.location.empty())
      for (const std::size_t at :
           report_.printedCandidates(printedLo_, failure.printed))
        points.push_back(at);
    if (failure.printedFrom != SIZE_MAX)
      for (const std::size_t at :
           report_.printedCandidates(failure.printedFrom, failure.printed))
        points.push_back(at);
    return points;
  }

  std::string keyWaitTail(bool whole) const {
    if (!s_.waitsForKey()) return "";
    return std::string(keyWait) + (whole ? "\r\n" : "");
  }

  bool exitedNormally(const LocalState& cut, std::string& why) const {
    const Step& last = trace_.steps.back();
    if (last.kind != StepKind::end) {
      why = "exit 0, but the run must end with error " +
            std::to_string(last.failure) +
            (last.name.empty() ? " at the listing" : " at " + last.name);
      return false;
    }
    if (cut.done != static_cast<int>(trace_.rewrites.size()) ||
        cut.partial >= 0) {
      why = "exit 0, but the files show a run that did not finish";
      if (run_.otherRun)
        why += ": a change it made is not there, lost to the other run";
      return false;
    }
    if (!report_.agrees(trace_.report.size(), "", true)) {
      why = "exit 0, but the report is not the whole report";
      return false;
    }
    const std::string notes = notesAt(trace_, trace_.steps.size(), 0);
    if (!notes_.agrees(notes, false)) {
      why = "exit 0, but " + notes_.difference(notes);
      return false;
    }
    return true;
  }

  bool notesAgree(const Failure& failure) const {
    const std::string before = notesAt(trace_, failure.step, failure.number);
    if (notes_.agreesAfterFailure(before, false, failure.number)) return true;
    return failure.afterTheScan &&
           notes_.agreesAfterFailure(before + trace_.steps[failure.step].note,
                                     false, failure.number);
  }

  bool failed(const LocalState& cut, std::string& why) const {
    for (const Failure& failure : failures(cut)) {
      if (!notesAgree(failure)) continue;
      const std::string tail = failureText(run_, failure) + keyWaitTail(true);
      for (const std::size_t at : printedPoints(failure))
        if (report_.agrees(at, tail, true)) return true;
    }
    why =
        "exit 255, but no failure the rules give at this point of the run "
        "stands after the report printed by then; the run may fail with";
    for (const Failure& failure : failures(cut))
      why += " " + std::to_string(failure.number) + " after \"" +
             tailOf(trace_.report.substr(0, failure.printed)) + "\";";
    why += " the output ends \"" + tailOf(report_.observed()) + "\"";
    return false;
  }

  bool signalled(int signal, const LocalState& cut, std::string& why) const {
    if (!s_.sent(signal)) {
      why = std::string("killed by SIG") + sigabbrev_np(signal) +
            ", which nobody sent";
      return false;
    }
    if (signal == SIGINT || signal == SIGQUIT || signal == SIGPIPE) {
      // Only before the run took charge of its signals: nothing done yet.
      if (cut.done == 0 && cut.partial < 0 && report_.observed().empty() &&
          run_.outcome->terminal.empty())
        return true;
      why = std::string("killed by SIG") + sigabbrev_np(signal) +
            ", which the run ignores, after it had begun";
      return false;
    }
    if (signal == SIGKILL) return killed(cut, why);
    if (signal == SIGTERM || signal == SIGHUP) return terminated(cut, why);
    why = std::string("killed by SIG") + sigabbrev_np(signal);
    return false;
  }

  // Everything printed before the file of the last rewrite was opened for
  // writing has reached the output.
  std::size_t lowerBound(const LocalState& cut) const {
    if (cut.done == 0) return 0;
    std::size_t step = lo_;
    while (step > 0 && trace_.steps[step].kind != StepKind::openForWriting)
      --step;
    return printedBefore(step);
  }

  // Whether the output is a prefix of what was printed by the cut, or of a
  // failure report there, with all that was out before the file of the
  // last rewrite was opened for writing.
  bool prefixOfPrinted(const LocalState& cut) const {
    const std::size_t least = lowerBound(cut);
    if (report_.agrees(printedBefore(hi_), "", false, least)) return true;
    for (const Failure& failure : failures(cut))
      for (const std::size_t at : printedPoints(failure))
        if (report_.agrees(at, failureText(run_, failure) + keyWaitTail(true),
                           false, least))
          return true;
    return false;
  }

  bool killed(const LocalState& cut, std::string& why) const {
    if (cut.partial >= 0) {
      const Rewrite& rewrite = trace_.rewrites[cut.done];
      const std::int64_t end = rewrite.offset + cut.partial;
      const bool atLimit = s_.fileSize && end == *s_.fileSize;
      if (end % pageSize != 0 && !atLimit &&
          !isPieceCut(rewrite, cut.partial)) {
        why = "killed, and a line is torn inside a page";
        return false;
      }
    }
    if (prefixOfPrinted(cut)) return true;
    why =
        "killed by SIGKILL, and the report is not a prefix of what was "
        "printed, or it lost what was printed before the last file was "
        "opened for writing";
    return false;
  }

  // Whether a signal could have ended the run in one of its failure
  // reports: in its key wait, after its text, or (`beforeItsText`) before.
  bool endedInFailureReport(const LocalState& cut, bool beforeItsText) const {
    for (const Failure& failure : failures(cut)) {
      const std::string text = failureText(run_, failure);
      for (const std::size_t at : printedPoints(failure)) {
        if (beforeItsText && report_.agrees(at, "", true)) return true;
        for (const std::string& tail :
             {text, text + keyWaitTail(false), text + keyWaitTail(true)})
          if (report_.agrees(at, tail, true)) return true;
      }
    }
    return false;
  }

  bool terminated(const LocalState& cut, std::string& why) const {
    // A reader that takes nothing gets about a second: then what the run
    // held is given up, anywhere in it, but what went out before the last
    // file was opened for writing had waited for the reader.
    const bool mayGiveUp = s_.readerStalledAtTheEnd();
    if (mayGiveUp && prefixOfPrinted(cut)) return true;
    // A line written in pieces may be ended between two, as between two
    // lines.
    if (cut.partial >= 0 &&
        !isPieceCut(trace_.rewrites[cut.done], cut.partial)) {
      // A write is not cut short by a signal the run handles; only by the
      // size limit, after which the run fails and may then be ended.
      // The signal may come before the failure report is out.
      if (endedInFailureReport(cut, true)) return true;
      why = "ended by a termination signal with a line torn";
      return false;
    }
    for (std::size_t at :
         report_.printedCandidates(printedLo_, printedBefore(hi_)))
      if (report_.agrees(at, "", true)) return true;
    if (endedInFailureReport(cut, false)) return true;
    why = mayGiveUp ? "ended by a termination signal, and the report is not "
                      "a prefix of what was printed by then, or it lost what "
                      "was printed before the last file was opened for "
                      "writing"
                    : "ended by a termination signal, and the report is not "
                      "all that was printed by then";
    return false;
  }

  const Trace& trace_;
  const CheckedRun& run_;
  const Surroundings& s_;
  const ReportCheck& report_;
  const NotesCheck& notes_;
  mutable std::size_t lo_ = 0;
  mutable std::size_t hi_ = 0;
  mutable std::size_t printedLo_ = 0;
};

bool explains(const Trace& trace, const CheckedRun& run, std::string& why) {
  FileStates files(trace, run);
  if (!files.find(why)) return false;
  const ReportCheck report(trace, run);
  const NotesCheck notes(run);
  const EndCheck end(trace, run, report, notes);
  std::string reason = "no cut of the run fits the files";
  if (run.otherRun)
    reason += files.describeStates() +
              ": a change it made is missing where a later one stands";
  for (const LocalState& cut : files.cuts()) {
    if (end.holds(cut, reason)) return true;
  }
  why = reason;
  return false;
}

// ---- What holds whatever the trace ----------------------------------------

bool killedOutright(const RunOutcome& outcome) {
  return WIFSIGNALED(outcome.waitStatus) &&
         WTERMSIG(outcome.waitStatus) == SIGKILL;
}

bool terminatedBySignal(const RunOutcome& outcome) {
  return WIFSIGNALED(outcome.waitStatus) &&
         (WTERMSIG(outcome.waitStatus) == SIGTERM ||
          WTERMSIG(outcome.waitStatus) == SIGHUP);
}

// A termination signal's end waits about a second for a reader that
// takes nothing, not until it reads again.
std::string stalledReaderProblem(const CheckedRun& run) {
  const Surroundings& s = *run.surroundings;
  const RunOutcome& outcome = *run.outcome;
  const std::optional<std::int64_t> signal = s.firstTermination();
  if (!signal || !s.readerStalledPastTheEnd()) return "";
  const std::int64_t resumed = s.stallAtMicroseconds + s.stallMicroseconds;
  if (outcome.microseconds <= *signal || outcome.microseconds < resumed)
    return "";
  return "still running " + std::to_string(resumed - *signal) +
         " us after a termination signal, until the stalled reader of its "
         "output read again";
}

std::string terminalProblem(const CheckedRun& run) {
  const Surroundings& s = *run.surroundings;
  const RunOutcome& outcome = *run.outcome;
  if (!s.anyTerminal()) return "";
  const bool killed = killedOutright(outcome);
  if (!outcome.terminalModeChange.empty() && !killed)
    return "the terminal's mode is not as it was: " +
           outcome.terminalModeChange;
  if (s.descriptors[1] != Descriptor::terminal) return "";
  if (!s.screenReport()) {
    if (outcome.terminal.find('\x1b') != std::string::npos)
      return "a control sequence reached a terminal too small for the console";
    return "";
  }
  const TerminalOutput shown = readTerminalOutput(
      splitNotes(outcome.terminal, run.call->moduleName()).before);
  if (!shown.problem.empty()) return "the terminal received " + shown.problem;
  if (shown.cutAtEnd && !killed)
    return "the terminal's last control sequence is cut";
  if (shown.prepared && !shown.handedBack && !killed)
    return "the terminal is not handed back: no region reset and cursor shown "
           "at the end";
  // The shell's word on the signal gets a line of its own.
  if (shown.handedBack && terminatedBySignal(outcome) &&
      shown.handBackColumn != 1)
    return "ended by a termination signal with the cursor handed back at "
           "column " +
           std::to_string(shown.handBackColumn) + ", inside a line";
  return "";
}

std::string reportInFiles(const CheckedRun& run) {
  for (const auto& [name, bytes] : run.outcome->directory.files) {
    const auto before = run.project->files.find(name);
    for (std::string_view piece :
         {"OBJRUB 1.00 15-Nov-93", "MODSET 1.00 20-Jun-94",
          "occurred in module", "PWB project"}) {
      const bool was = before != run.project->files.end() &&
                       before->second.find(piece) != std::string::npos;
      if (!was && bytes.find(piece) != std::string::npos)
        return name + " holds bytes of the report (\"" + std::string(piece) +
               "\")";
    }
  }
  return "";
}

// What the sanitizers reported about the program. The leak check at a
// sanitized program's exit stops its threads from a tracer of its own; a
// SIGKILL that comes meanwhile leaves the tracer's complaint, which is
// about the kill and not the program.
std::string sanitizerReport(const RunOutcome& outcome) {
  if (!killedOutright(outcome)) return outcome.sanitizerLog;
  static constexpr std::string_view tracerComplaint =
      "Unable to get registers from thread";
  std::string report;
  std::string_view log = outcome.sanitizerLog;
  while (!log.empty()) {
    const std::size_t end = std::min(log.find('\n'), log.size());
    const std::string_view line = log.substr(0, end);
    if (line.find(tracerComplaint) == std::string_view::npos) {
      report += line;
      report += '\n';
    }
    log.remove_prefix(std::min(end + 1, log.size()));
  }
  return report;
}

// What holds however the run went. Standard error is not judged here: a
// program that did not start may hold the loader's message there, and the
// notes of one that did are the trace's to judge.
std::string generalProblem(const CheckedRun& run) {
  const RunOutcome& outcome = *run.outcome;
  if (outcome.timedOut) return "the run did not end in time and was killed";
  if (std::string problem = stalledReaderProblem(run); !problem.empty())
    return problem;
  if (std::string report = sanitizerReport(outcome); !report.empty())
    return "a sanitizer reported:\n" + report;
  if (std::string problem = reportInFiles(run); !problem.empty())
    return problem;
  std::set<std::string> changed;
  if (run.surroundings->change) changed.insert(run.surroundings->change->name);
  if (std::string problem =
          storedHole(outcome.holesBefore, outcome.holesAfter, changed);
      !problem.empty())
    return problem;
  std::vector<std::string> others = outcome.directory.others;
  std::vector<std::string> dirs = run.project->directories;
  std::sort(others.begin(), others.end());
  std::sort(dirs.begin(), dirs.end());
  if (others != dirs) return "the directory's other entries changed";
  return terminalProblem(run);
}

// A program the loader could not start: nothing done, nothing printed.
// The failing file system's mount may go away before the program starts in
// it: its start in that directory fails (126).
bool mountGone(const Surroundings& s) {
  return s.failingCalls && s.failingCalls->goneAtMicroseconds >= 0;
}

Verdict notStartedVerdict(const CheckedRun& run) {
  const Surroundings& s = *run.surroundings;
  const RunOutcome& outcome = *run.outcome;
  Verdict verdict;
  const bool allowed = s.addressSpace ||
                       (s.openFiles && *s.openFiles <= 3 && !s.anyClosed()) ||
                       mountGone(s);
  if (!allowed) {
    verdict.problem = "not started, with room to start";
    return verdict;
  }
  std::map<std::string, std::string> expected = run.project->files;
  if (s.change) {
    const Bytes after = applyChange(*s.change, expected.at(s.change->name));
    if (after)
      expected[s.change->name] = *after;
    else
      expected.erase(s.change->name);
  }
  if (outcome.directory.files != expected) {
    verdict.problem = "exit 127, but a file changed";
  } else if ((!s.errorsWithOutput && !outcome.output.bytes.empty()) ||
             (s.descriptors[1] == Descriptor::terminal &&
              s.descriptors[2] != Descriptor::terminal &&
              !outcome.terminal.empty())) {
    verdict.problem = "exit 127, but something was printed";
  } else {
    verdict.held = true;
    verdict.trace = "not started";
  }
  return verdict;
}

}  // namespace

Verdict checkOutcome(const CheckedRun& run) {
  Verdict verdict;
  const int status = run.outcome->waitStatus;
  const Surroundings& s = *run.surroundings;
  // A program that did not start: the loader failed, or its message about
  // that, to a pipe whose reader is gone or to a file under a size limit,
  // ended it first, or a signal did before it could exit.
  const bool exitedUnstarted =
      WIFEXITED(status) &&
      (WEXITSTATUS(status) == notStarted ||
       (WEXITSTATUS(status) == cannotEnter && mountGone(s)));
  const bool killedUnstarted =
      WIFSIGNALED(status) &&
      ((WTERMSIG(status) == SIGPIPE && s.descriptors[2] == Descriptor::pipe) ||
       (WTERMSIG(status) == SIGXFSZ && s.descriptors[2] == Descriptor::file &&
        s.fileSize) ||
       s.sent(WTERMSIG(status)));
  if (exitedUnstarted || killedUnstarted) {
    verdict = notStartedVerdict(run);
    if (verdict.held) {
      verdict.problem = generalProblem(run);
      verdict.held = verdict.problem.empty();
    }
    if (verdict.held || exitedUnstarted) return verdict;
  }
  verdict = Verdict();
  verdict.problem = generalProblem(run);
  if (!verdict.problem.empty()) return verdict;
  std::string reasons;
  for (const Trace& trace : *run.traces) {
    std::string why;
    if (explains(trace, run, why)) {
      verdict.held = true;
      verdict.trace = trace.name;
      return verdict;
    }
    reasons += "  " + trace.name + ": " + why + "\n";
  }
  verdict.problem = "the outcome fits no way the run may go:\n" + reasons;
  return verdict;
}

}  // namespace pwb::testing::surroundings
