#include "tests/fault_matrix.h"

#include <cstdio>

#include "common/report/redirected_destination.h"
#include "common/run/run_end.h"

namespace pwb::testing {

namespace {

// The redirected report, handed to the host after every item, so that at
// each host call the host holds exactly what the run has printed so far.
class ItemByItemDestination final : public ReportDestination {
 public:
  explicit ItemByItemDestination(Console& console) : inner_(console) {}
  int position() const override { return inner_.position(); }
  void writeCharacters(std::string_view text) override {
    inner_.writeCharacters(text);
    inner_.flush();
  }
  void newLine() override {
    inner_.newLine();
    inner_.flush();
  }
  void setAttribute(std::uint8_t attribute) override {
    inner_.setAttribute(attribute);
  }
  void clearScreen() override { inner_.clearScreen(); }
  void writePlain(std::string_view text) override {
    inner_.writePlain(text);
    inner_.flush();
  }
  void flush() override { inner_.flush(); }
  void finish() override { inner_.finish(); }

 private:
  RedirectedDestination inner_;
};

// The error number of each host error when listing a directory, opening
// a file to scan it, reading it, and writing (opening for writing,
// writing, closing a writer), as the tools' rules give them.
struct ExpectedNumbers {
  HostError error;
  int listing;
  int opening;
  int reading;
  int writing;
};

constexpr ExpectedNumbers expectedNumbers[] = {
    {HostError::fileNotFound, 57, 53, 53, 53},
    {HostError::pathNotFound, 76, 76, 76, 76},
    {HostError::accessDenied, 70, 75, 75, 75},
    {HostError::readOnlyFileSystem, 75, 53, 75, 70},
    {HostError::busy, 70, 70, 70, 70},
    {HostError::tooManyOpenFiles, 67, 67, 67, 67},
    {HostError::noSpace, 75, 53, 75, 61},
    {HostError::fileTooLarge, 75, 53, 75, 61},
    {HostError::noMemory, 7, 7, 7, 7},
    {HostError::ioError, 57, 57, 57, 25},
    {HostError::noDevice, 68, 68, 68, 68},
    {HostError::nameTooLong, 64, 64, 64, 64},
    {HostError::writeProtected, 70, 70, 70, 70},
    {HostError::driveNotReady, 71, 71, 71, 71},
    {HostError::unknownDiskFormat, 72, 72, 72, 72},
    {HostError::writeFault, 25, 25, 25, 25},
    {HostError::diskFailure, 57, 57, 57, 57},
    {HostError::other, 57, 53, 75, 75},
};

}  // namespace

int expectedNumber(HostError error, Phase phase) {
  // The first row with the error decides, so an error should have one row. noSpace, for example,
  // gives 61 in writing but 53 in opening.
  for (const ExpectedNumbers& row : expectedNumbers) {
    if (row.error != error) continue;
    switch (phase) {
      case Phase::listing:
        return row.listing;
      case Phase::opening:
        return row.opening;
      case Phase::reading:
        return row.reading;
      case Phase::writing:
        return row.writing;
    }
  }
  // An error without a row; no number in the table is negative, so this equals none of them.
  return -1;
}

namespace {

// A rewrite's result is printed after its lines are handed over and before
// the close; the last of them may reach the file on either side of it, the
// read back of the bytes between them included.
std::vector<std::string> aroundTheResult(HostCall call,
                                         const std::string& before,
                                         const std::string& after) {
  switch (call) {
    case HostCall::close:
      return {after};
    case HostCall::readAt:
    case HostCall::writeAt:
      return {before, after};
    default:
      return {before};
  }
}

// The steps of `trace` of one kind, on the file `name` but for a listing.
std::vector<std::size_t> stepsOf(const Trace& trace, StepKind kind,
                                 const std::string& name) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < trace.steps.size(); ++i)
    if (trace.steps[i].kind == kind &&
        (kind == StepKind::listing || trace.steps[i].name == name))
      found.push_back(i);
  return found;
}

}  // namespace

std::vector<std::string> reportsBefore(const ProgramUnderTest& program,
                                       const Moment& moment) {
  const Trace& trace = program.expected;
  const std::string& path = moment.record.path;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const std::vector<std::size_t> steps =
      stepsOf(trace,
              moment.phase == Phase::listing   ? StepKind::listing
              : moment.phase == Phase::writing ? StepKind::openForWriting
                                               : StepKind::openForReading,
              name);
  // A call of a step the run should not take: no report can stand.
  if (steps.empty()) return {};
  const auto printed = [&](std::size_t length) {
    return trace.report.substr(0, length);
  };
  std::size_t before = trace.printedBefore[steps.front()];
  if (moment.phase == Phase::reading) {
    // What the scan has shown of the lines it has been given whole.
    for (const FoundLine& line : trace.steps[steps.front()].found)
      if (line.bytesNeeded && *line.bytesNeeded <= moment.bytesSeen)
        before = line.printedAfter;
  }
  if (moment.phase != Phase::writing) return {printed(before)};
  // The result is printed just before the file's last write step.
  const std::vector<std::size_t> writes = stepsOf(trace, StepKind::write, name);
  if (writes.empty()) return {};
  return aroundTheResult(moment.record.call, printed(before),
                         printed(trace.printedBefore[writes.back()]));
}

std::vector<Moment> recordMoments(const ProgramUnderTest& program,
                                  FakeHost& host, int& exitCode) {
  std::vector<Moment> moments;
  std::map<HostCall, int> kindCounts;
  host.beforeCall = [&](HostCall call, const std::string&) {
    if (call == HostCall::flushOutput) return;
    Moment moment;
    moment.record = host.calls().back();
    moment.kindIndex = kindCounts[call]++;
    // A writer's read-back counts as its rewrite, its open included.
    if (call == HostCall::listDirectory) {
      moment.phase = Phase::listing;
    } else if (call == HostCall::openForWriting || moment.record.writer) {
      moment.phase = Phase::writing;
    } else if (call == HostCall::openForReading) {
      moment.phase = Phase::opening;
    } else {
      moment.phase = Phase::reading;
      // A scan reads its file from the start, each read going on where the
      // one before ended, and closes it once it has all.
      moment.bytesSeen =
          call == HostCall::readAt ? moment.record.offset : INT64_MAX;
    }
    moment.report = host.output();
    moment.files = host.files();
    moments.push_back(std::move(moment));
  };
  host.protectRun();
  ItemByItemDestination destination(host);
  RunEnd runEnd(host, destination, *program.steps);
  ToolRun run(host, host, destination, runEnd);
  try {
    program.body(run);
    exitCode = normalExitCode;
  } catch (const RunFailed&) {
    exitCode = failureExitCode;
  }
  host.beforeCall = nullptr;
  return moments;
}

pwb::Step stepOf(const Moment& moment) {
  // A writer's read-back, its own open included, serves the rewrite.
  const bool writer = moment.record.writer;
  switch (moment.record.call) {
    case HostCall::listDirectory:
      return pwb::Step::listing;
    case HostCall::openForReading:
      return writer ? pwb::Step::readingBack : pwb::Step::openingToScan;
    case HostCall::openForWriting:
      return pwb::Step::openingToWrite;
    case HostCall::readAt:
      return writer ? pwb::Step::readingBack : pwb::Step::scanning;
    case HostCall::writeAt:
      return pwb::Step::writing;
    case HostCall::close:
      return writer ? pwb::Step::closingWriter : pwb::Step::closingScan;
    default:
      break;
  }
  return pwb::Step::runningOutOfMemory;
}

::testing::AssertionResult isConsistentRewrite(
    const ProgramUnderTest& program,
    const std::map<std::string, std::string>& files, bool allowPartial) {
  // A file that is missing counts as changed.
  for (const auto& [path, bytes] : program.untouched) {
    const auto found = files.find(path);
    if (found == files.end() || found->second != bytes)
      return ::testing::AssertionFailure() << path << " was changed";
  }
  // One object serves all the files, since the order of rewrites and the single cut one allowed
  // hold for the whole run, not for each file.
  RewriteStates states(allowPartial ? 1 : 0);
  for (const HandledFile& file : program.handled) {
    const auto found = files.find(file.path);
    if (found == files.end())
      return ::testing::AssertionFailure() << file.path << " is gone";
    // An empty text means that the file's bytes are accepted.
    const std::string wrong =
        states.check(file.original, file.rewritten, file.spans, found->second);
    if (!wrong.empty())
      return ::testing::AssertionFailure() << file.path << ": " << wrong;
  }
  return ::testing::AssertionSuccess();
}

bool isCombinedWrite(const ProgramUnderTest& program, const Moment& moment) {
  if (moment.record.call != HostCall::writeAt) return false;
  const auto begin = static_cast<std::size_t>(moment.record.offset);
  const std::size_t end = begin + moment.record.data.size();
  for (const HandledFile& file : program.handled) {
    if (file.path != moment.record.path) continue;
    // A rewrite counts when it lies wholly inside the write. With spans 0 to 10 and 20 to 30, a
    // write of 30 bytes at 0 covers both and is combined; one of 25 bytes covers just the first
    // and is not.
    return std::count_if(file.spans.begin(), file.spans.end(),
                         [&](const ByteSpan& span) {
                           return span.begin >= begin && span.end <= end;
                         }) > 1;
  }
  return false;
}

std::map<std::string, std::string> afterShortWrite(const Moment& moment,
                                                   std::size_t cut) {
  std::map<std::string, std::string> files = moment.files;
  std::string& bytes = files[moment.record.path];
  const auto offset = static_cast<std::size_t>(moment.record.offset);
  // A write beyond the end fills the gap with zero bytes: 10 bytes held, offset 12 and cut 3 give
  // 15 bytes.
  if (bytes.size() < offset + cut) bytes.resize(offset + cut);
  // `cut` must not exceed the size of the write's data, or fewer bytes would go in than come out
  // and the file would shrink.
  bytes.replace(offset, cut, moment.record.data.substr(0, cut));
  return files;
}

}  // namespace pwb::testing
