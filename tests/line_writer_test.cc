#include "common/files/line_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::Fault;
using testing::HostCall;
using testing::runOn;

// Scans F.MAK, then rewrites each line whose text is `find` with `replace`,
// as the tools do.
testing::RunResult rewrite(FakeHost& host, const std::string& find,
                           const std::string& replace) {
  return runOn(host, [&](ToolRun& run) {
    HeldPlaces found(static_cast<std::int32_t>(find.size()));
    LineScan scan(run.files(), "F.MAK");
    Line line;
    while (scan.nextLine(line))
      if (line.text == find) found.add(line.place);
    if (found.empty()) return;
    LineWriter writer(run.files(), "F.MAK", scan.scannedStatus());
    writer.rewriteLines(found, find, replace);
    writer.close();
  });
}

struct RewriteCase {
  const char* name;
  friend void PrintTo(const RewriteCase& c, std::ostream* out) {
    *out << c.name;
  }
  std::string before;
  std::string after;
};

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, ChangesOnlyTheFoundLinesText) {
  FakeHost host;
  host.addFile("F.MAK", GetParam().before);
  const auto result = rewrite(host, "MARK", "....");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(host.fileBytes("F.MAK"), GetParam().after);
  EXPECT_EQ(host.openHandles(), 0);
}

const std::string nul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    LineEnds, RewriteTest,
    ::testing::Values(RewriteCase{"CrLfKeepsItsLength", "a\r\nMARK\r\nb\r\n",
                                  "a\r\n....\r\nb\r\n"},
                      RewriteCase{"TwoLinesAtIncreasingPositions",
                                  "MARK\r\nx\r\nMARK\r\n",
                                  "....\r\nx\r\n....\r\n"},
                      RewriteCase{"LastLineWithoutLineEndGetsCrLf", "a\r\nMARK",
                                  "a\r\n....\r\n"},
                      RewriteCase{"CrAloneKeepsTheNextLinesFirstByte",
                                  "MARK\rXYZ\r\n", "....\rXYZ\r\n"},
                      RewriteCase{"NulBytesStayWhereTheyAre",
                                  "MA" + nul + "RK\r\nz",
                                  ".." + nul + "..\r\nz"},
                      RewriteCase{"NulBytesAtTheLastLine", nul + "MARK" + nul,
                                  nul + "...." + nul + "\r\n"},
                      RewriteCase{"CtrlZAndWhatFollowsStay",
                                  "MARK\x1a"
                                  "after",
                                  "....\x1a"
                                  "after"},
                      RewriteCase{"NoMatchWritesNothing", "MARKS\r\nmark\r\n",
                                  "MARKS\r\nmark\r\n"}),
    [](const ::testing::TestParamInfo<RewriteCase>& param) {
      return std::string(param.param.name);
    });

TEST(LineWriter, NulBytesAcrossManyBlocksStay) {
  std::string before = "M";
  before += std::string(20000, '\0');
  before += "ARK\r\ntail";
  std::string after = ".";
  after += std::string(20000, '\0');
  after += "...\r\ntail";
  FakeHost host;
  host.addFile("F.MAK", before);
  EXPECT_EQ(rewrite(host, "MARK", "....").exitCode, 0);
  EXPECT_EQ(host.fileBytes("F.MAK"), after);
}

TEST(LineWriter, ALineSplitByNulsIsWrittenInItsTextAlone) {
  // The NULs may be a sparse file's hole, which a write would have to
  // store: only the text between them is written, a piece at a time, and
  // the CR LF a last line gets goes with its last piece, so that no failing
  // write leaves its text new and the line end missing.
  for (const char* whereTheLineIs : {"x\r\n", ""}) {
    const std::string before = std::string(whereTheLineIs) + "MA" + nul + "RK";
    FakeHost host;
    host.addFile("F.MAK", before);
    EXPECT_EQ(rewrite(host, "MARK", "....").exitCode, 0);
    EXPECT_EQ(host.fileBytes("F.MAK"),
              std::string(whereTheLineIs) + ".." + nul + "..\r\n");
    std::vector<std::string> written;
    for (const testing::CallRecord& call : host.calls())
      if (call.call == HostCall::writeAt) written.push_back(call.data);
    EXPECT_EQ(written, (std::vector<std::string>{"..", "..\r\n"}));

    for (int failing = 0; failing < 2; ++failing) {
      FakeHost faulty;
      faulty.addFile("F.MAK", before);
      faulty.addFault({.call = HostCall::writeAt,
                       .error = HostError::ioError,
                       .skip = failing});
      EXPECT_EQ(rewrite(faulty, "MARK", "....").exitCode, 255);
      EXPECT_EQ(faulty.fileBytes("F.MAK"), std::string(whereTheLineIs) +
                                               (failing == 0 ? "MA" : "..") +
                                               nul + "RK");
    }
  }
}

TEST(LineWriter, TheLinesOfABlockAreRewrittenHoweverTheyAreGathered) {
  // Lines of one block, a few or many, of two blocks, and the file's last
  // line, on a clock that shows every change and on a coarse one (where
  // every line is read back first): each line is rewritten, every other
  // byte stays, and no line costs more than one write.
  const std::string block2 = std::string(8192 - 6, 'x') + "\r\n";
  for (const std::string& bytes : {
           std::string("MARK\r\n"),
           "MARK\r\nx\r\nMARK\r\n" + block2 + "MARK\r\n",
           "MARK\r\nx\r\nMARK\r\ny\r\nMARK\r\n" + block2 + "MARK\r\n",
           std::string("MARK\r\nMARK\r\nMARK\r\nMARK"),
           "MARK\r\nMARK\r\n" + block2 + "MARK\r\nMARK\r\n",
       }) {
    for (const bool coarse : {false, true}) {
      FakeHost host;
      if (coarse) host.setClockStep(2'000'000'000);
      host.addFile("F.MAK", bytes);
      EXPECT_EQ(rewrite(host, "MARK", "....").exitCode, 0);
      std::string after = bytes;
      int lines = 0;
      for (std::size_t at = after.find("MARK"); at != std::string::npos;
           at = after.find("MARK"), ++lines)
        after.replace(at, 4, "....");
      if (after.back() == '.') after += "\r\n";
      EXPECT_EQ(host.fileBytes("F.MAK"), after) << bytes.size();
      EXPECT_GE(host.callCount(HostCall::writeAt), 1) << bytes.size();
      EXPECT_LE(host.callCount(HostCall::writeAt), lines) << bytes.size();
    }
  }
}

TEST(LineWriter, ACombinedWriteNeitherSpansAHoleNorFailsWhereLinesFit) {
  // Three lines of a block and a hole between them, on a disk with no room
  // left: writing the hole's bytes back would have to store them, the lines
  // alone need no room. And a combined write the disk refuses for space
  // goes again a line at a time.
  const std::string head = "MARK\r\nMARK\r\n";
  const std::string tail = "\r\nMARK\r\nMARK\r\nEND\r\n";
  const auto holeEnd = static_cast<std::int64_t>(head.size() + 4000);
  struct Case {
    const char* name;
    bool hole;
    std::optional<Fault> fault;
    int writes;
  };
  for (const Case& c : {
           Case{"a hole", true, std::nullopt, 4},
           Case{"no hole", false, std::nullopt, 2},
           Case{"no room for the combined write", false,
                Fault{.call = HostCall::writeAt, .error = HostError::noSpace},
                5},
           Case{"room for part of it", false,
                Fault{.call = HostCall::writeAt, .shortWrite = 7}, 4},
       }) {
    FakeHost host;
    std::string file = head;
    file.append(4000, '\0');
    file += tail;
    host.addFile("F.MAK", file);
    if (c.hole)
      host.makeHole("F.MAK", static_cast<std::int64_t>(head.size()), holeEnd);
    host.setDiskFull(c.hole);
    if (c.fault) host.addFault(*c.fault);
    const auto result = rewrite(host, "MARK", "....");
    EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.output;
    EXPECT_EQ(host.fileBytes("F.MAK"), "....\r\n....\r\n" +
                                           std::string(4000, '\0') +
                                           "\r\n....\r\n....\r\nEND\r\n")
        << c.name;
    EXPECT_EQ(host.callCount(HostCall::writeAt), c.writes) << c.name;
    for (const testing::CallRecord& call : host.calls()) {
      if (call.call != HostCall::writeAt || !c.hole) continue;
      EXPECT_TRUE(call.offset + static_cast<std::int64_t>(call.data.size()) <=
                      static_cast<std::int64_t>(head.size()) ||
                  call.offset >= holeEnd)
          << c.name << ": a write at " << call.offset;
    }
  }
}

TEST(LineWriter, ALineThatNoLongerReadsAsFoundIsNotWritten) {
  // Changed after the writer's check of the file's status, where the
  // status cannot show it: the file's clock is FAT's, in steps of two
  // seconds, or the file is on a FUSE mount, whose driver may open a file
  // put in its place once the kernel has checked the name. Each line is
  // read again just before its write, alone or in a combined write.
  struct Case {
    const char* name;
    std::string before;
    std::string changed;
    std::string after;
  };
  for (const Case& c : {
           Case{"alone", "a\r\nMARK\r\n", "a\r\nMARX\r\n", "a\r\nMARX\r\n"},
           Case{"its line end", "MARK\r\nb\r\n", "MARK\rxb\r\n",
                "MARK\rxb\r\n"},
           Case{"among three", "MARK\r\nMARK\r\nMARK\r\nMARK\r\n",
                "MARK\r\nMARK\r\nMORK\r\nMARK\r\n",
                "MARK\r\nMARK\r\nMORK\r\nMARK\r\n"},
           Case{"with NULs", "MA" + nul + "RK\r\n", "MO" + nul + "RK\r\n",
                "MO" + nul + "RK\r\n"},
       }) {
    for (const bool fuse : {false, true}) {
      FakeHost host;
      if (fuse)
        host.setReadsApart(true);
      else
        host.setClockStep(2'000'000'000);
      host.addFile("F.MAK", c.before);
      host.beforeCall = [&](HostCall call, const std::string&) {
        if (call == HostCall::openForWriting) {
          host.beforeCall = nullptr;
          host.changeBytesUnseen("F.MAK", c.changed);
        }
      };
      const auto result = rewrite(host, "MARK", "....");
      EXPECT_EQ(result.exitCode, 255) << c.name << (fuse ? " on FUSE" : "");
      EXPECT_NE(result.output.find("Error 75 occurred"), std::string::npos)
          << c.name << "\n"
          << result.output;
      EXPECT_EQ(host.fileBytes("F.MAK"), c.after) << c.name;
      EXPECT_EQ(host.openHandles(), 0);
    }
  }
}

TEST(LineWriter, ALongLineIsReadBackWholeOnACoarseClock) {
  // Longer than the writer's buffer: compared a buffer at a time, the
  // change in its last part found all the same.
  const std::string found(9000, 'M');
  std::string changed = found;
  changed[8500] = 'X';
  FakeHost host;
  host.setClockStep(2'000'000'000);
  host.addFile("F.MAK", "a\r\n" + found + "\r\n");
  host.beforeCall = [&](HostCall call, const std::string&) {
    if (call == HostCall::openForWriting) {
      host.beforeCall = nullptr;
      host.changeBytesUnseen("F.MAK", "a\r\n" + changed);
    }
  };
  const auto result = runOn(host, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    ASSERT_TRUE(scan.nextLine(line));
    ASSERT_TRUE(scan.nextLine(line));
    const LinePlace place = line.place;
    scan.close();
    LineWriter writer(run.files(), "F.MAK", scan.scannedStatus());
    writer.rewriteLine(place, found, std::string(9000, '.'));
    writer.close();
  });
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.output.find("Error 75 occurred"), std::string::npos);
  EXPECT_EQ(host.fileBytes("F.MAK"), "a\r\n" + changed + "\r\n");
}

TEST(LineWriter, DiskFullClosesTheFileAndGives61) {
  FakeHost host;
  host.addFile("F.MAK", "MARK\r\nx\r\nMARK\r\n");
  host.addFault({.call = HostCall::writeAt, .skip = 1, .shortWrite = 3});
  const auto result = rewrite(host, "MARK", "....");
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.output.find("Error 61 occurred"), std::string::npos);
  // The first line was written whole, of the second only what fitted.
  EXPECT_EQ(host.fileBytes("F.MAK"), "....\r\nx\r\n...K\r\n");
  EXPECT_EQ(host.openHandles(), 0);
}

TEST(LineWriter, PositionBelowOneIs63) {
  FakeHost host;
  host.addFile("F.MAK", "MARK\r\n");
  const auto result = runOn(host, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    scan.close();
    LineWriter writer(run.files(), "F.MAK", scan.scannedStatus());
    writer.rewriteLine(LinePlace{0, 4, 4, LineEnd::crLf}, "MARK", "....");
  });
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.output.find("Error 63 occurred"), std::string::npos);
  EXPECT_EQ(host.fileBytes("F.MAK"), "MARK\r\n");
}

TEST(LineWriter, WaitingBytesAreWrittenWhenTheRunFails) {
  FakeHost host;
  host.addFile("F.MAK", "MARK\r\n");
  const auto result = runOn(host, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    ASSERT_TRUE(scan.nextLine(line));
    const LinePlace place = line.place;
    scan.close();
    LineWriter writer(run.files(), "F.MAK", scan.scannedStatus());
    writer.rewriteLine(place, "MARK", "....");
    run.failRun(53);
  });
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(host.fileBytes("F.MAK"), "....\r\n");
  EXPECT_EQ(host.openHandles(), 0);
}

}  // namespace
}  // namespace pwb
