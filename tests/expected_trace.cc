#include "tests/expected_trace.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "tests/expected_report.h"
#include "tests/reference_model.h"

namespace pwb::testing {

namespace {

// Every failure names the statement of the tool's own run that called the
// operation.
std::string_view runFile(Tool tool) {
  return tool == Tool::objrub ? "0001" : "0002";
}

constexpr std::string_view updated = "UPDATED";
constexpr std::string_view unchanged = "  n/c  ";

constexpr int lineTooLong = 5;
constexpr int tooManyOpenFiles = 67;
constexpr int diskFull = 61;
constexpr int fileInUse = 70;
constexpr int changedFile = 75;

bool isModset(Tool tool) { return tool != Tool::objrub; }

// Whether a rewrite may need a page the file does not have stored: only
// the CR LF a last line without a line end gets, past the file's end. A
// line is written in its text bytes alone, so a line whose text runs
// across a hole leaves the hole as it is.
bool needsNewPage(std::string_view bytes, const Rewrite& rewrite) {
  return rewrite.writeEnd > static_cast<std::int64_t>(bytes.size());
}

// Where the bytes a rewrite must write end. A line written whole must
// have its text written; one that NULs split is written in the stretches
// of its text that change (a digit of modset's), and the NULs and the
// bytes that stay after them need not fit.
std::int64_t textEnd(std::string_view bytes, const Rewrite& rewrite) {
  const std::string& now = rewrite.bytes;
  const auto offset = static_cast<std::size_t>(rewrite.offset);
  const std::string_view old = bytes.substr(offset, now.size());
  std::size_t end = 0;
  if (old.find('\0') == std::string_view::npos) {
    const std::size_t last = now.find_last_not_of('\0');
    end = last == std::string::npos ? 0 : last + 1;
  } else {
    for (std::size_t i = 0; i < now.size(); ++i)
      if (i >= old.size() || old[i] != now[i]) end = i + 1;
  }
  return rewrite.offset + static_cast<std::int64_t>(end);
}

// The bytes a writer reads back for a found line: the line end before it
// (none at the file's start), the line and its own line end.
struct ReadBackWindow {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool readsOtherwise(std::string_view scanned, std::string_view now,
                    const ReadBackWindow& window) {
  if (now.size() < window.end) return true;
  return scanned.substr(window.begin, window.end - window.begin) !=
         now.substr(window.begin, window.end - window.begin);
}

// The lines of `bytes` that `search` looks for: how each ends, and what
// its writer reads back.
void foundLines(std::string_view bytes, const Search& search,
                std::vector<LineEnd>& ends,
                std::vector<ReadBackWindow>& windows) {
  std::size_t endBefore = 0;
  for (const ReferenceLine& line : referenceLines(bytes).lines) {
    if (line.text == search.line) {
      ends.push_back(line.end);
      const auto begin = static_cast<std::size_t>(line.position - 1);
      windows.push_back(
          {begin - endBefore, begin + static_cast<std::size_t>(line.length) +
                                  lineEndBytes(line.end)});
    }
    endBefore = lineEndBytes(line.end);
  }
}

// The first of the first `count` lines that read otherwise in `now`;
// `count` where none does.
std::size_t firstReadOtherwise(std::string_view scanned, std::string_view now,
                               const std::vector<ReadBackWindow>& windows,
                               std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (readsOtherwise(scanned, now, windows[i])) return i;
  return count;
}

// A trace as it is built: steps, with the report each leaves printed.
class TraceBuilder {
 public:
  TraceBuilder(const Limits& limits, Tool tool)
      : limits_(limits), tool_(tool) {}

  ReportLayout& report() { return report_; }

  bool sharedWithAnotherRun(const std::string& name) const {
    return limits_.sharedWithAnotherRun.contains(name);
  }

  // The report as the scan whose open is the last step leaves it.
  void scanEnded() { trace_.steps.back().scanPrinted = report_.text().size(); }

  // A line the scan whose open is the last step finds, once it is shown.
  void found(const ReferenceLine& line, std::size_t fileSize) {
    const std::int64_t needed = line.position + line.length + 1;
    const bool endedByTheData =
        (line.end != LineEnd::crLf && line.end != LineEnd::cr) ||
        needed > static_cast<std::int64_t>(fileSize);
    trace_.steps.back().found.push_back(
        {endedByTheData ? std::nullopt : std::optional(needed),
         report_.text().size()});
  }

  // Adds a step; false once it ends the run.
  bool step(Step step) {
    trace_.printedBefore.push_back(report_.text().size());
    if (step.kind != StepKind::write)
      step.printedEarliest = report_.text().size();
    const bool ends = step.failure != 0 || step.kind == StepKind::end;
    trace_.steps.push_back(std::move(step));
    return !ends;
  }

  // The rewrites of one file's matching lines, each a write step, and the
  // result printed before the last of them; false once one ends the run.
  bool rewrite(const ScannedFile& file, const Search& search,
               const std::function<void()>& printResult) {
    const std::string& name = file.name;
    const std::string_view bytes = file.bytes;
    std::vector<ByteSpan> spans;
    const std::string rewritten = rewrittenBy(search, bytes, &spans);
    std::vector<LineEnd> ends;
    std::vector<ReadBackWindow> windows;
    foundLines(bytes, search, ends, windows);
    // Changed in place after the scan: the first line whose read-back
    // shows it ends the run, and any line before it may.
    std::size_t changedAt = spans.size();
    if (file.readBack)
      changedAt =
          firstReadOtherwise(bytes, *file.readBack, windows, spans.size());
    const bool shared = limits_.sharedWithAnotherRun.contains(name);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const ByteSpan& span = spans[i];
      const std::size_t lineEnd = lineEndBytes(ends[i]);
      Rewrite change{name, static_cast<std::int64_t>(span.begin),
                     rewritten.substr(span.begin, span.end - span.begin),
                     static_cast<std::int64_t>(span.end + lineEnd),
                     lineEnd == 0
                         ? std::string()
                         : std::string(bytes.substr(span.end, lineEnd))};
      Step write{StepKind::write, name};
      write.rewrite = static_cast<int>(trace_.rewrites.size());
      write.location = runFile(tool_);
      write.printedEarliest = report_.text().size();
      if (i + 1 == spans.size()) printResult();
      // On a full disk only a write that must store a page anew may fail:
      // one into a hole of the file as laid out, or past its end. A
      // combined write of the lines around a hole must not.
      if (limits_.noDescriptorForReadBack)
        write.mayFailUnwritten.push_back(tooManyOpenFiles);
      if (i < changedAt && file.readBack)
        write.mayFailUnwritten.push_back(changedFile);
      if (shared) write.mayFailUnwritten.push_back(changedFile);
      if (limits_.fullDisk && needsNewPage(bytes, change)) {
        write.mayFail = diskFull;
        write.mayFailUnwritten.push_back(diskFull);
      }
      if (limits_.fileSize) {
        // Past the limit the write is cut short: the changed bytes must fit,
        // the line end that goes along may be cut. Only the text bytes are
        // written, so NULs after them may lie past it.
        const std::int64_t limit = *limits_.fileSize;
        if (textEnd(bytes, change) > limit)
          write.failure = diskFull;
        else if (change.writeEnd > limit)
          write.mayFail = diskFull;
      }
      // The line is read back before it is written: a change found there
      // ends the run first.
      if (i == changedAt) {
        write.failure = changedFile;
        write.mayFail = 0;
      }
      trace_.rewriteStep.push_back(trace_.steps.size());
      trace_.rewrites.push_back(std::move(change));
      if (!step(std::move(write))) return false;
    }
    return true;
  }

  Trace finish() {
    trace_.printedBefore.push_back(report_.text().size());
    trace_.report = report_.text();
    trace_.boundaries = report_.boundaries();
    trace_.boundaries.insert(trace_.boundaries.begin(), 0);
    return std::move(trace_);
  }

 private:
  const Limits& limits_;
  Tool tool_;
  ReportLayout report_;
  Trace trace_;
};

// How the lines a scan has read end, as far as the run tells the user.
struct LineEndsSeen {
  bool crLf = false;
  bool lfAlone = false;
  bool crAlone = false;

  void add(const ReferenceLine& line) {
    crLf = crLf || line.end == LineEnd::crLf;
    crAlone = crAlone || line.end == LineEnd::cr;
    lfAlone = lfAlone || line.text.find('\n') != std::string::npos;
  }
};

// Whether a scan that stops at `line`, the first one it looks for, has met
// the end of the data while reading it: the line ends the data, or ends in
// a CR alone that is the file's last byte.
bool endsTheData(const ReferenceLine& line, const std::string& bytes) {
  if (line.end == LineEnd::endOfFile || line.end == LineEnd::endOfData)
    return true;
  return line.end == LineEnd::cr &&
         static_cast<std::size_t>(line.position + line.length) == bytes.size();
}

// The note on the file whose scan saw `seen`, or none.
std::string noteOn(const ToolCall& call, const std::string& name,
                   const LineEndsSeen& seen) {
  if (seen.crLf || !(seen.lfAlone || seen.crAlone)) return "";
  std::string program(call.moduleName());
  for (char& c : program) c = static_cast<char>(c - 'A' + 'a');
  return foreignLineEndsNote(program, call.shownDirectory + name, seen.lfAlone,
                             seen.crAlone);
}

// What the run says after it ends about a file it scans: once the scan has
// read the file to the end of its data, or when a line too long ends it.
struct ScanNotes {
  std::string scanned;
  std::string tooLong;
};

ScanNotes notesOn(const ToolCall& call, const ScannedFile& file,
                  const Search& search, const ReferenceScan& scan) {
  if (search.firstOnly) {
    // A scan that stops at its line has read no further.
    LineEndsSeen seen;
    for (const ReferenceLine& line : scan.lines) {
      seen.add(line);
      if (line.text == search.line)
        return {
            endsTheData(line, file.bytes) ? noteOn(call, file.name, seen) : "",
            ""};
    }
  }
  const ReferenceLineEnds ends = referenceLineEnds(file.bytes);
  const std::string note =
      ends.named
          ? noteOn(call, file.name, {ends.crLf, ends.lfAlone, ends.crAlone})
          : "";
  if (scan.tooLong) return {"", note};
  return {note, ""};
}

// The scan of one file and what follows from it; false once the run ends.
bool handleFile(TraceBuilder& run, const ScannedFile& file,
                const Search& search, const ToolCall& call) {
  const Tool tool = call.tool;
  const ReferenceScan scan = referenceLines(file.bytes);
  const ScanNotes notes = notesOn(call, file, search, scan);
  Step open{StepKind::openForReading, file.name};
  open.failure = file.openFailure;
  open.location = runFile(tool);
  open.note = notes.scanned;
  if (!run.step(open)) return false;
  std::size_t found = 0;
  for (const ReferenceLine& line : scan.lines) {
    if (line.text != search.line) continue;
    ++found;
    if (tool == Tool::objrub) run.report().runOn(positionField(line.position));
    run.found(line, file.bytes.size());
    if (search.firstOnly) break;
  }
  run.scanEnded();
  if (scan.tooLong && (found == 0 || tool == Tool::objrub)) {
    // The markers before an overlong line are shown, then the run fails.
    Step tooLong{StepKind::scan, file.name};
    tooLong.failure = lineTooLong;
    tooLong.location = runFile(tool);
    tooLong.note = notes.tooLong;
    return run.step(tooLong);
  }
  if (found == 0) {
    if (tool == Tool::objrub)
      run.report().line("  none");
    else
      run.report().zone(unchanged);
    return true;
  }
  Step writer{StepKind::openForWriting, file.name};
  writer.failure = file.writerFailure;
  writer.location = runFile(tool);
  // A change whose time is put back may show in the status for a moment.
  if (file.readBack) writer.mayFailUnwritten.push_back(changedFile);
  if (run.sharedWithAnotherRun(file.name))
    writer.mayFailUnwritten.insert(writer.mayFailUnwritten.end(),
                                   {fileInUse, changedFile});
  if (!run.step(writer)) return false;
  return run.rewrite(file, search, [&] {
    if (tool == Tool::objrub)
      run.report().line(" - Updated");
    else
      run.report().zone(updated);
  });
}

void objrubSteps(TraceBuilder& run, const ToolCall& call,
                 const Listing& listing, const Limits& limits) {
  run.report().line("");
  Step list{StepKind::listing};
  list.failure = limits.listingFails ? tooManyOpenFiles : 0;
  list.location = runFile(call.tool);
  if (!run.step(list)) return;
  printObjrubHeader(run.report(), call.shownDirectory + "*.MAK",
                    static_cast<int>(listing.makefiles.size()));
  const Search search = searchFor(call.tool, false);
  for (const ScannedFile& file : listing.makefiles) {
    run.report().zone(file.name);
    if (!handleFile(run, file, search, call)) return;
  }
  run.report().line("ok");
  run.step({StepKind::end});
}

void modsetSteps(TraceBuilder& run, const ToolCall& call,
                 const Listing& listing, const Limits& limits) {
  Step list{StepKind::listing};
  list.failure = limits.listingFails ? tooManyOpenFiles : 0;
  list.location = runFile(call.tool);
  if (!run.step(list)) return;
  if (!run.step({StepKind::listing})) return;
  printModsetHeader(run.report(), call.shownDirectory,
                    static_cast<int>(listing.makefiles.size()),
                    static_cast<int>(listing.statusFiles.size()),
                    call.tool == Tool::modsetDebug ? "DEBUG" : "RELEASE");
  for (std::size_t row = 0; row < listing.makefiles.size(); ++row) {
    const ScannedFile& makefile = listing.makefiles[row];
    run.report().zone(makefile.name);
    if (!handleFile(run, makefile, searchFor(call.tool, false), call)) return;
    if (row < listing.statusFiles.size()) {
      const ScannedFile& statusFile = listing.statusFiles[row];
      run.report().zone(statusFile.name);
      if (!handleFile(run, statusFile, searchFor(call.tool, true), call))
        return;
    } else {
      run.report().zone("");
    }
    run.report().line("");
  }
  run.report().line("ok");
  run.step({StepKind::end});
}

std::vector<ScannedFile> listed(const std::map<std::string, std::string>& files,
                                std::string_view extension) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& [name, bytes] : files) names.push_back(name);
  std::vector<ScannedFile> result;
  for (const std::string& name : referenceListing(names, extension))
    result.push_back({name, files.at(name)});
  return result;
}

}  // namespace

Search searchFor(Tool tool, bool statusFile) {
  // The lines as the tools' descriptions spell them: the line looked for
  // and the one put in its place.
  if (tool == Tool::objrub) return {std::string(referenceMarker), "        "};
  const bool debug = tool == Tool::modsetDebug;
  if (statusFile)
    return debug ? Search{"    build: macro DEBUG \"0\"",
                          "    build: macro DEBUG \"1\"", true}
                 : Search{"    build: macro DEBUG \"1\"",
                          "    build: macro DEBUG \"0\"", true};
  return debug ? Search{"DEBUG = 0", "DEBUG = 1", true}
               : Search{"DEBUG = 1", "DEBUG = 0", true};
}

std::string rewrittenBy(const Search& search, std::string_view bytes,
                        std::vector<ByteSpan>* spans) {
  return search.firstOnly
             ? referenceSwitched(bytes, search.line, search.replacement, spans)
             : referenceCleaned(bytes, spans);
}

bool isStatusFile(const Listing& listing, const std::string& name) {
  return std::any_of(
      listing.statusFiles.begin(), listing.statusFiles.end(),
      [&](const ScannedFile& file) { return file.name == name; });
}

Listing listingOf(const std::map<std::string, std::string>& files) {
  return {listed(files, ".MAK"), listed(files, ".STS")};
}

std::string_view ToolCall::moduleName() const {
  return isModset(tool) ? "MODSET" : "OBJRUB";
}

Trace buildTrace(const ToolCall& call, const Listing& listing,
                 const Limits& limits) {
  TraceBuilder run(limits, call.tool);
  if (isModset(call.tool)) {
    modsetSteps(run, call, listing, limits);
  } else {
    objrubSteps(run, call, listing, limits);
  }
  return run.finish();
}

bool isHolePage(std::string_view bytes, std::size_t page) {
  const std::size_t begin = page * filePage;
  if (begin + filePage > bytes.size()) return false;
  const std::string_view slice = bytes.substr(begin, filePage);
  return std::all_of(slice.begin(), slice.end(),
                     [](char c) { return c == '\0'; });
}

}  // namespace pwb::testing
