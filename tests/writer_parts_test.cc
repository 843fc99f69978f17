// The writer's parts, each on its own: what a line must still read as
// (FoundText), the lines of a block gathered into their writes
// (GatheredLines), and a line split by NULs written in its pieces. What
// each leaves in the file is held, not how many calls it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files/found_line.h"
#include "common/files/gathered_lines.h"
#include "common/files/rewritten_file.h"
#include "common/files/split_line.h"
#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::HostCall;

struct ReadBackCase {
  const char* name;
  std::string bytes;  // from the line end before the line on
  std::uint8_t endBefore;
  std::size_t oldSize;  // the text and its line end
  bool begins;
  bool readsAsFound;
};

TEST(FoundText, TellsALineThatStillReadsAndBeginsAsFound) {
  FakeHost host;
  const std::vector<ReadBackCase> cases = {
      {"AsFound", "\r\nMARK\r\n", 2, 6, true, true},
      {"CrAloneBefore", "\rMARK\r\n", 1, 6, true, true},
      {"BytesBeforeChanged", "::MARK\r\n", 2, 6, false, true},
      {"HalfTheLineEndBefore", "x\nMARK\r\n", 2, 6, false, true},
      {"TextChanged", "\r\nMARKS\n", 2, 6, true, false},
      {"LineEndChanged", "\r\nMARK\rx", 2, 6, true, false},
      {"CrAloneFound", "\r\nMARK\rx", 2, 5, true, true},
      {"NoLineEndFound", "\r\nMARKxx", 2, 4, true, true},
  };
  runOn(host, [&](ToolRun& run) {
    FoundText found;
    found.take("MARK", run.files().calls(), "F.MAK");
    for (const ReadBackCase& c : cases) {
      const WaitingLine line{10, 0, 6, c.oldSize, c.endBefore};
      EXPECT_EQ(FoundText::beginsLine(line, c.bytes.data()), c.begins)
          << c.name;
      EXPECT_EQ(found.readsAsFound(line, c.bytes.data() + c.endBefore),
                c.readsAsFound)
          << c.name;
    }
    // The first line of a file begins at its start only.
    EXPECT_TRUE(FoundText::beginsLine(WaitingLine{0, 0, 6, 6, 0}, ""));
    EXPECT_FALSE(FoundText::beginsLine(WaitingLine{5, 0, 6, 6, 0}, ""));
  });
}

// Gathers the lines at `positions` of F.MAK (each "MARK" and CR LF) and
// sends them, as a writer does; answers the run's exit code.
int gatherAndSend(FakeHost& host, const std::vector<std::int64_t>& positions) {
  return runOn(host,
               [&](ToolRun& run) {
                 FileStatus scanned;
                 {
                   LineScan scan(run.files(), "F.MAK");
                   Line line;
                   while (scan.nextLine(line)) {
                   }
                   scanned = scan.scannedStatus();
                 }
                 FoundText found;
                 found.take("MARK", run.files().calls(), "F.MAK");
                 GatheredLines waiting(run.files().calls(), "F.MAK");
                 RewrittenFile file(run.files(), "F.MAK", scanned);
                 waiting.setFile(file, found);
                 // Each after a CR LF, but for the file's first line.
                 for (const std::int64_t position : positions)
                   waiting.add(
                       {position, 4, 4, LineEnd::crLf,
                        static_cast<std::uint8_t>(position == 1 ? 0 : 2)},
                       "....");
                 waiting.send();
                 file.close();
               })
      .exitCode;
}

const std::string mark = "MARK\r\n";
const std::string blank = "....\r\n";

TEST(GatheredLines, AHoleBetweenTheLinesIsNeverWritten) {
  // Three lines of a block go in one write with the bytes between them,
  // unless those bytes hold a hole: on a full disk the lines still go,
  // one at a time, and the hole stays unwritten.
  FakeHost host;
  host.addFile("F.MAK",
               "x\r\n" + mark + mark + std::string(20, 'y') + "\r\n" + mark);
  host.makeHole("F.MAK", 15, 35);
  host.setDiskFull(true);
  EXPECT_EQ(gatherAndSend(host, {4, 10, 38}), 0) << host.output();
  EXPECT_EQ(host.fileBytes("F.MAK"),
            "x\r\n" + blank + blank + std::string(20, '\0') + "\r\n" + blank);
}

TEST(GatheredLines, AWriteRefusedForRoomGoesLineByLine) {
  FakeHost host;
  host.addFile("F.MAK", mark + "x\r\n" + mark + "y\r\n" + mark);
  host.addFault({.call = HostCall::writeAt, .error = HostError::noSpace});
  EXPECT_EQ(gatherAndSend(host, {1, 10, 19}), 0) << host.output();
  EXPECT_EQ(host.fileBytes("F.MAK"), blank + "x\r\n" + blank + "y\r\n" + blank);
}

TEST(GatheredLines, LinesThatChangedAreNotWritten) {
  // Read back before they go: the bytes between the lines changed since
  // the scan, where a time cannot show it, and the run ends with 75.
  for (const std::vector<std::int64_t>& positions :
       {std::vector<std::int64_t>{4}, std::vector<std::int64_t>{4, 10, 16}}) {
    std::string marks;
    for (int i = 0; i < 3; ++i) marks += mark;
    const std::string changed = "x::" + marks;
    FakeHost host;
    host.setClockStep(2'000'000'000);
    host.addFile("F.MAK", "x\r\n" + marks);
    host.beforeCall = [&](HostCall call, const std::string&) {
      if (call == HostCall::openForWriting)
        host.changeBytesUnseen("F.MAK", changed);
    };
    EXPECT_EQ(gatherAndSend(host, positions), 255);
    host.beforeCall = nullptr;
    EXPECT_EQ(host.fileBytes("F.MAK"), changed);
  }
}

}  // namespace
}  // namespace pwb
