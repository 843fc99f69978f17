/*
 * Runs small report callbacks against a FakeHost and checks the bytes that reach its terminal. A
 * test first gives the host its terminals, size, environment and cursor answer, then has runOn
 * call code that prints through run.report(), and last looks at the output or at
 * terminalRestore(). Between them the tests pin when escape sequences are used, how output is
 * held, and how the terminal is put back.
 */
#include "common/report/screen_destination.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/report/report_writer.h"
#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::HostCall;
using testing::runOn;

// Colour 12 on 0 goes out as `0;91`, light red with no code for the background, which tells the
// screen from plain text.
void colouredReport(ToolRun& run) {
  run.report().setColour(12, 0);
  run.report().printLine("DEBUG");
}

// Without a `term` TERM stays unset, and without a `size` the host knows none; `screen` is the
// expected choice.
struct ChoiceCase {
  const char* name;
  bool outputTerminal;
  std::optional<std::string> term;
  std::optional<std::pair<int, int>> size;
  bool screen;
};

class DestinationChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DestinationChoice, ScreenOnlyOnAUsableTerminal) {
  const ChoiceCase& c = GetParam();
  FakeHost host;
  host.setTerminals(c.outputTerminal, c.outputTerminal);
  if (c.term) host.setEnvironment("TERM", *c.term);
  host.setTerminalSize(c.size);
  host.setCursorAnswer("\x1b[3;1R");
  const auto result = runOn(host, colouredReport);
  EXPECT_EQ(result.exitCode, 0);
  if (c.screen) {
    EXPECT_NE(result.output.find("\x1b[0;91mDEBUG"), std::string::npos)
        << result.output;
  } else {
    // Not even the cursor query: the terminal is left alone.
    EXPECT_EQ(result.output, "DEBUG\r\n");
  }
}

// Neighbours pin the edge: 25 by 79 is refused, 25 by 80 accepted. A missing TERM or an unknown
// size does not rule the screen out.
INSTANTIATE_TEST_SUITE_P(
    Terminals, DestinationChoice,
    ::testing::Values(
        ChoiceCase{"Redirected", false, "xterm", std::nullopt, false},
        ChoiceCase{"DumbTerminal", true, "dumb", std::pair{25, 80}, false},
        ChoiceCase{"NarrowTerminal", true, "xterm", std::pair{25, 79}, false},
        ChoiceCase{"TooFewRows", true, "xterm", std::pair{2, 80}, false},
        ChoiceCase{"Terminal", true, "xterm", std::pair{25, 80}, true},
        ChoiceCase{"WideTerminal", true, "xterm-256color", std::pair{50, 200},
                   true},
        ChoiceCase{"NoTermVariable", true, std::nullopt, std::pair{25, 80},
                   true},
        ChoiceCase{"SizeUnknown", true, "xterm", std::nullopt, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScreenDestination, WindowIsAllRowsButTheLast) {
  // The last row stays outside the scroll region: 40 rows give 1 to 39, and an unknown size counts
  // as 25 rows, giving 1 to 24.
  for (const auto& [size, region] :
       {std::pair{std::optional<std::pair<int, int>>{{40, 100}}, "\x1b[1;39r"},
        std::pair{std::optional<std::pair<int, int>>{}, "\x1b[1;24r"}}) {
    FakeHost host;
    host.setTerminals(true, true);
    host.setTerminalSize(size);
    runOn(host, colouredReport);
    EXPECT_NE(host.output().find(region), std::string::npos) << region;
  }
}

TEST(ScreenDestination, NoColourLeavesOnlyTheReset) {
  FakeHost host;
  host.setTerminals(true, true);
  host.setEnvironment("NO_COLOR", "1");
  runOn(host, [](ToolRun& run) {
    run.report().setColour(28, 5);  // blinking light red on magenta
    run.report().printLine("DEBUG");
    run.report().clearScreen();
    run.report().printLine("x");
  });
  const std::string& output = host.output();
  for (std::size_t at = output.find('m'); at != std::string::npos;
       at = output.find('m', at + 1)) {
    const std::size_t start = output.rfind("\x1b[", at);
    ASSERT_NE(start, std::string::npos);
    // An m ends a colour sequence only if nothing but digits and semicolons lies between it and
    // the nearest escape before it. After `ESC[1;1H` a plain m is skipped, since the search stops
    // at the H.
    if (output.find_first_not_of("0123456789;", start + 2) != at) continue;
    EXPECT_EQ(output.substr(start, at - start + 1), "\x1b[0m");
  }
}

TEST(ScreenDestination, EmptyNoColourStillColours) {
  FakeHost host;
  host.setTerminals(true, true);
  host.setEnvironment("NO_COLOR", "");
  runOn(host, colouredReport);
  EXPECT_NE(host.output().find("\x1b[0;91m"), std::string::npos);
}

TEST(ScreenDestination, WritesInBatchesWithoutMovingPerItem) {
  FakeHost host;
  host.setTerminals(true, true);
  host.setTerminalSize(std::pair{25, 80});
  host.setCursorAnswer("\x1b[1;1R");
  runOn(host, [](ToolRun& run) {
    for (int row = 0; row < 400; ++row) {
      for (int zone = 0; zone < 5; ++zone) run.report().printZone("NAME.MAK");
      run.report().printLine("");
    }
  });
  // With rows of just the 64 bytes below and CR LF, 26,400 bytes would allow 2 + 3 = 5 flushes,
  // against 2,000 items printed.
  const std::string& output = host.output();
  // The query, then one write per full buffer and the last one.
  EXPECT_LE(host.callCount(HostCall::flushOutput),
            2 + static_cast<int>(output.size() / 8192));
  // The items of a row follow each other with no cursor movement between.
  const std::string row =
      "NAME.MAK      NAME.MAK      NAME.MAK      "
      "NAME.MAK      NAME.MAK";
  std::size_t rows = 0;
  for (std::size_t at = output.find(row); at != std::string::npos;
       at = output.find(row, at + 1))
    ++rows;
  EXPECT_EQ(rows, 400u);
}

TEST(ScreenDestination, HandsTheTerminalBackOnce) {
  FakeHost host;
  host.setTerminals(true, true);
  host.setCursorAnswer("\x1b[4;7R");
  std::string restoreDuringRun;
  const auto result = runOn(host, [&](ToolRun& run) {
    for (int row = 0; row < 3000; ++row) run.report().printLine("line");
    restoreDuringRun = host.terminalRestore();
    run.report().printRunOn("end");
  });
  // Current as of the last write: the cursor stood below the lines then.
  EXPECT_EQ(restoreDuringRun.substr(0, 4), "\x18\x1b[r");
  // Resetting the scroll region moves the cursor home, so the position has to follow it. Row 24 is
  // the window's last of 25 assumed rows; column 4 is just after `end`.
  EXPECT_EQ(result.output.substr(result.output.size() - 20),
            "\x1b[r\x1b[24;4H\x1b[?25h\x1b[0m");
  EXPECT_EQ(host.terminalRestore(), "");
}

// Held bytes that a termination signal would write out leave the cursor
// where the restore it writes then expects it: both follow each change,
// before any of it has gone out.
TEST(ScreenDestination, RestoreFollowsTheHeldOutput) {
  FakeHost host;
  host.setTerminals(true, true);
  host.setCursorAnswer("\x1b[4;1R");
  std::string outputDuringRun;
  std::vector<std::string> restores;
  runOn(host, [&](ToolRun& run) {
    run.report().printRunOn("abc");
    restores.push_back(host.terminalRestore());
    run.report().printLine("de");
    restores.push_back(host.terminalRestore());
    outputDuringRun = host.output();
  });
  // Only the cursor query has gone out: both restores were taken with the text still held.
  EXPECT_EQ(outputDuringRun, "\x1b[6n");
  // From 4;1 the held `abc` leaves the cursor at 4;4, so the first restore breaks the line to
  // reach row 5. After `de` and its line end the cursor is already at 5;1 and needs no break.
  EXPECT_EQ(restores,
            (std::vector<std::string>{
                "\x18\x1b[0m\x1b[4;4H\r\n\x1b[r\x1b[5;1H\x1b[?25h\x1b[0m",
                "\x18\x1b[r\x1b[5;1H\x1b[?25h\x1b[0m"}));
}

TEST(ScreenDestination, ControlBytesNeverReachTheTerminal) {
  FakeHost host;
  host.setTerminals(true, true);
  runOn(host, [](ToolRun& run) {
    // The literal is split because `\x9b2` would be read as one longer hex escape.
    run.report().printRunOn(
        "A\x1b]0;owned\x07\x9b"
        "2J\xc3\xa9Z");
  });
  // Replacement goes byte by byte: ESC, BEL, the one-byte CSI 9Bh and both bytes of a UTF-8 letter
  // become one question mark each.
  EXPECT_NE(host.output().find("A?]0;owned??2J??Z"), std::string::npos);
}

TEST(ScreenDestination, UntouchedDisplayIsLeftAlone) {
  FakeHost host;
  host.setTerminals(true, true);
  host.setCursorAnswer("\x1b[9;1R");
  runOn(host, [](ToolRun& run) { run.report().printRunOn(""); });
  EXPECT_EQ(host.output(), "\x1b[6n");
}

}  // namespace
}  // namespace pwb
