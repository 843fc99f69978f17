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

struct NumberRow {
  HostError error;
  int openingOrReading;  // 0: none given, the row "anything else" holds
  int writing;
};

// The host's table: opening or reading, and opening for writing, writing
// or closing.
constexpr NumberRow numberTable[] = {
    {HostError::fileNotFound, 53, 53}, {HostError::pathNotFound, 76, 76},
    {HostError::accessDenied, 75, 75}, {HostError::readOnlyFileSystem, 0, 70},
    {HostError::busy, 70, 70},         {HostError::tooManyOpenFiles, 67, 67},
    {HostError::noSpace, 0, 61},       {HostError::noMemory, 7, 7},
    {HostError::ioError, 57, 25},      {HostError::noDevice, 68, 68},
    {HostError::nameTooLong, 64, 64},  {HostError::other, 0, 75},
};

}  // namespace

int expectedNumber(HostError error, Phase phase) {
  if (phase == Phase::listing) {
    // A directory that exists but cannot be read: denied is 70, a read
    // fault 57, and an entry vanishing or a fault the host cannot name is
    // a read fault of the directory too.
    if (error == HostError::accessDenied) return 70;
    if (error == HostError::ioError || error == HostError::fileNotFound ||
        error == HostError::other)
      return 57;
  }
  for (const NumberRow& row : numberTable) {
    if (row.error != error) continue;
    if (phase == Phase::writing) return row.writing;
    if (row.openingOrReading != 0) return row.openingOrReading;
    return phase == Phase::opening ? 53 : 75;
  }
  return -1;
}

std::vector<Moment> recordMoments(const ProgramUnderTest& program,
                                  FakeHost& host, int& exitCode) {
  std::vector<Moment> moments;
  std::map<HostCall, int> kindCounts;
  std::map<std::string, int> scanReads;
  host.beforeCall = [&](HostCall call, const std::string&) {
    if (call == HostCall::flushOutput) return;
    Moment moment;
    moment.record = host.calls().back();
    moment.kindIndex = kindCounts[call]++;
    const std::string& path = moment.record.path;
    if (call == HostCall::listDirectory) {
      moment.phase = Phase::listing;
    } else if (call == HostCall::openForReading) {
      moment.phase = Phase::opening;
      scanReads[path] = 0;
    } else if (call == HostCall::openForWriting || moment.record.writer) {
      moment.phase = Phase::writing;
    } else {
      moment.phase = Phase::reading;
      moment.readsBefore = scanReads[path];
      if (call == HostCall::readAt) ++scanReads[path];
    }
    moment.report = host.output();
    moment.files = host.files();
    moments.push_back(std::move(moment));
  };
  host.protectRun();
  ItemByItemDestination destination(host);
  ToolRun run(host, host, destination, program.name);
  try {
    program.body(run);
    run.endRun();
  } catch (const RunEnded& ended) {
    exitCode = ended.exitCode;
  }
  host.beforeCall = nullptr;
  return moments;
}

std::string failureLineStart(int number, std::string_view module) {
  char message[32];
  std::snprintf(message, sizeof message, "Error %02d occurred", number);
  std::string field(module);
  field.resize(8, ' ');
  return "\r\n" + std::string(message) + " in module " + field + " at address ";
}

namespace {

// Each byte of a handled file as it was or as the whole run leaves it.
::testing::AssertionResult bytesAreOldOrNew(const HandledFile& file,
                                            const std::string& now) {
  const std::string& before = file.original;
  const std::string& after = file.rewritten;
  if (now.size() < before.size() || now.size() > after.size())
    return ::testing::AssertionFailure()
           << file.path << " has " << now.size() << " bytes";
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool asBefore = i < before.size() && now[i] == before[i];
    if (!asBefore && now[i] != after[i])
      return ::testing::AssertionFailure()
             << file.path << ": byte " << i << " is neither as it was nor"
             << " as the rewrite leaves it";
  }
  return ::testing::AssertionSuccess();
}

enum class SpanState { untouched, rewritten, torn };

SpanState stateOf(const HandledFile& file, const ByteSpan& span,
                  const std::string& now) {
  int rewrittenBytes = 0;
  int originalBytes = 0;
  for (std::size_t i = span.begin; i < span.end; ++i) {
    const bool differs =
        i >= file.original.size() || file.original[i] != file.rewritten[i];
    if (!differs) continue;
    const bool isRewritten = i < now.size() && now[i] == file.rewritten[i];
    ++(isRewritten ? rewrittenBytes : originalBytes);
  }
  if (rewrittenBytes > 0 && originalBytes > 0) return SpanState::torn;
  return rewrittenBytes > 0 ? SpanState::rewritten : SpanState::untouched;
}

}  // namespace

::testing::AssertionResult isConsistentRewrite(
    const ProgramUnderTest& program,
    const std::map<std::string, std::string>& files, bool allowPartial) {
  for (const auto& [path, bytes] : program.untouched) {
    const auto found = files.find(path);
    if (found == files.end() || found->second != bytes)
      return ::testing::AssertionFailure() << path << " was changed";
  }
  bool incompleteSeen = false;
  int torn = 0;
  for (const HandledFile& file : program.handled) {
    const auto found = files.find(file.path);
    if (found == files.end())
      return ::testing::AssertionFailure() << file.path << " is gone";
    if (auto bytes = bytesAreOldOrNew(file, found->second); !bytes)
      return bytes;
    for (const ByteSpan& span : file.spans) {
      const SpanState state = stateOf(file, span, found->second);
      if (state == SpanState::torn && (!allowPartial || ++torn > 1))
        return ::testing::AssertionFailure()
               << file.path << ": the line at " << span.begin + 1 << " is torn";
      if (state != SpanState::untouched && incompleteSeen)
        return ::testing::AssertionFailure()
               << file.path << ": the line at " << span.begin + 1
               << " was rewritten before an earlier one";
      if (state != SpanState::rewritten) incompleteSeen = true;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pwb::testing
