#include "tests/console_cases.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>

#include "tests/expected_report.h"
#include "tests/report_scenes.h"

namespace pwb::testing {

namespace {

constexpr std::uint8_t normal = 0x07;

std::string repeat(char c, int count) { return std::string(count, c); }

// Rows `from` on hold `texts`, blanks at their ends left out.
void expectRows(const ScreenImage& screen, int from,
                const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int row = from + static_cast<int>(i);
    EXPECT_EQ(screen.rowText(row), texts[i]) << "row " << row;
  }
}

void expectBlankRows(const ScreenImage& screen, int from, int to) {
  for (int row = from; row <= to; ++row)
    EXPECT_EQ(screen.rowText(row), "") << "row " << row;
}

// `count` cells of `row` from `column` on are in `attribute`.
void expectAttribute(const ScreenImage& screen, int row, int column, int count,
                     std::uint8_t attribute) {
  for (int at = column; at < column + count; ++at)
    EXPECT_EQ(screen.attribute(row, at), attribute)
        << "row " << row << " column " << at;
}

void expectRowAttribute(const ScreenImage& screen, int row,
                        std::uint8_t attribute) {
  expectAttribute(screen, row, 1, screen.columns, attribute);
}

void expectCursor(const ScreenImage& screen, int row, int column) {
  EXPECT_EQ(screen.cursorRow, row);
  EXPECT_EQ(screen.cursorColumn, column);
  EXPECT_TRUE(screen.cursorVisible);
}

void expectShellRows(const ScreenImage& screen, int from, int to,
                     int firstShellRow) {
  for (int row = from; row <= to; ++row)
    EXPECT_EQ(screen.rowText(row),
              "shell " + std::to_string(firstShellRow + row - from))
        << "row " << row;
}

// The failure report's line up to its location, then a location of four
// upper-case hexadecimal digits, a colon and four more, the first four
// `sourceFile` when it is given.
void expectFailureLine(const ScreenImage& screen, int row,
                       const std::string& start,
                       const std::string& sourceFile = "") {
  const std::string text = screen.rowText(row);
  ASSERT_EQ(text.rfind(start, 0), 0u) << text;
  const std::string location = text.substr(start.size());
  ASSERT_EQ(location.size(), 9u) << text;
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(location[i])) &&
                !std::islower(static_cast<unsigned char>(location[i])))
        << text;
  EXPECT_EQ(location[4], ':') << text;
  if (!sourceFile.empty()) {
    EXPECT_EQ(location.substr(0, 4), sourceFile) << text;
  }
}

void checkLayout(const ScreenImage& screen) {
  expectShellRows(screen, 1, 3, 1);
  expectRows(screen, 4, layoutSceneRows());
  expectBlankRows(screen, 21, screen.rows - 1);
  EXPECT_EQ(screen.rowText(screen.rows), "BOTTOM ROW");
  for (int row = 4; row <= 20; ++row) expectRowAttribute(screen, row, normal);
  expectCursor(screen, 21, 1);
}

void checkColours(const ScreenImage& screen, bool colour) {
  static const char digits[] = "0123456789ABCDEF";
  std::string foregrounds;
  std::string backgrounds;
  for (int i = 0; i < 16; ++i) {
    foregrounds += std::string("F") + digits[i];
    backgrounds += std::string("B") + digits[i];
  }
  expectRows(screen, 1,
             {foregrounds, backgrounds, "BLINKGREY",
              "All \"x/*.MAK/STS\" being set to RELEASE mode"});
  const auto shown = [colour](int attribute) {
    return static_cast<std::uint8_t>(colour ? attribute : normal);
  };
  for (int i = 0; i < 16; ++i) {
    expectAttribute(screen, 1, 1 + 2 * i, 2, shown(i));
    // A background of 8 to 15 shows as 0 to 7.
    expectAttribute(screen, 2, 1 + 2 * i, 2, shown((i % 8) * 16 + 15));
  }
  // A foreground of 16 to 31 blinks: the attribute's top bit, which a
  // console shows as a bright background.
  expectAttribute(screen, 3, 1, 5, shown(0x9C));
  expectAttribute(screen, 3, 6, 4, shown(0x87));
  expectAttribute(screen, 4, 1, 31, normal);
  expectAttribute(screen, 4, 32, 7, shown(0x0A));
  expectAttribute(screen, 4, 39, 5, normal);
  expectCursor(screen, 5, 1);
}

void checkClear(const ScreenImage& screen) {
  // Every row is cleared in the colour set before, the bottom row too.
  expectRows(screen, 1, {"yellow on blue", "normal"});
  expectBlankRows(screen, 3, screen.rows);
  expectRowAttribute(screen, 1, 0x1E);
  expectAttribute(screen, 2, 1, 6, normal);
  expectAttribute(screen, 2, 7, screen.columns - 6, 0x1E);
  for (int row = 3; row <= screen.rows; ++row)
    expectRowAttribute(screen, row, 0x1E);
  expectCursor(screen, 3, 1);
}

// Started on the bottom row: the window scrolls above it, which stays.
void checkScroll(const ScreenImage& screen, std::uint8_t attribute) {
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(screen.rowText(row), "line " + std::to_string(37 + row))
        << "row " << row;
    expectRowAttribute(screen, row, attribute);
  }
  EXPECT_EQ(screen.rowText(24), "");
  // The row the last scroll brought in, in the colour of the run.
  expectRowAttribute(screen, 24, attribute);
  EXPECT_EQ(screen.rowText(25), "BOTTOM ROW");
  expectRowAttribute(screen, 25, normal);
  expectCursor(screen, 24, 1);
}

void checkFailure(const ScreenImage& screen) {
  expectShellRows(screen, 1, 2, 1);
  EXPECT_EQ(screen.rowText(3), "partial");
  expectAttribute(screen, 3, 1, 7, 0x0C);
  // The failure report and the key wait are plain text, whatever the
  // report's colour.
  expectFailureLine(screen, 4,
                    "Error 53 occurred in module PROBE    at address ");
  expectRowAttribute(screen, 4, normal);
  expectRows(screen, 5, {"", "Hit any key to return to system", ""});
  expectRowAttribute(screen, 6, normal);
  expectCursor(screen, 7, 1);
}

std::string makefile(const std::string& setting) {
  return crlfLines({"ORIGIN = PWB", setting, "PROJ = HELLO"});
}

void checkModset(const ScreenImage& screen) {
  // The screen is cleared first, its bottom row with it.
  expectRows(
      screen, 1,
      {"MODSET 1.00 20-Jun-94", "Checking 1 .MAK & 1 .STS PWB project files",
       R"(All ".\*.MAK/STS" being set to DEBUG mode)", "",
       "A.MAK         UPDATED       A.STS           n/c", "ok"});
  expectBlankRows(screen, 7, screen.rows);
  for (int row = 1; row <= screen.rows; ++row) {
    if (row == 3) continue;
    expectRowAttribute(screen, row, normal);
  }
  // Only the mode word is in colour: light red for DEBUG.
  expectAttribute(screen, 3, 1, 31, normal);
  expectAttribute(screen, 3, 32, 5, 0x0C);
  expectAttribute(screen, 3, 37, screen.columns - 36, normal);
  expectCursor(screen, 7, 1);
}

void checkObjrubFailure(const ScreenImage& screen) {
  // Started on the bottom row: what the shell left moves up, the bottom
  // row stays.
  expectShellRows(screen, 1, 14, 11);
  const std::string cleaning =
      "Cleaning 1 PWB project make files, Library template, of #$(OBJS)";
  expectRows(screen, 15,
             {"", "OBJRUB 1.00 15-Nov-93", R"(Using .\*.MAK)", cleaning, "",
              "A.MAK              1"});
  expectFailureLine(screen, 21,
                    "Error 75 occurred in module OBJRUB   at address ", "0001");
  expectRows(screen, 22, {"", "Hit any key to return to system", ""});
  EXPECT_EQ(screen.rowText(25), "BOTTOM ROW");
  expectCursor(screen, 24, 1);
}

}  // namespace

const std::vector<ConsoleCase>& consoleCases() {
  static const std::vector<ConsoleCase> cases = [] {
    std::vector<ConsoleCase> all;
    ConsoleCase c;

    c = {};
    c.name = "Layout";
    c.rows = 40;
    c.cursorRow = 4;
    c.scene = "layout";
    c.check = checkLayout;
    all.push_back(c);

    // The layout is 80 columns whatever the window's width.
    c.name = "LayoutInAWideWindow";
    c.columns = 100;
    c.check = [](const ScreenImage& screen) {
      checkLayout(screen);
      for (int row = 4; row <= 20; ++row)
        expectAttribute(screen, row, 81, 20, normal);
    };
    all.push_back(c);

    // A run that ends in the pending wrap hands the cursor back just after
    // column 80: on the last column of an 80-column window.
    c = {};
    c.name = "EndsInThePendingWrap";
    c.cursorRow = 2;
    c.scene = "pending-wrap";
    c.check = [](const ScreenImage& screen) {
      EXPECT_EQ(screen.rowText(2), repeat('W', 80));
      EXPECT_EQ(screen.rowText(3), "");
      expectCursor(screen, 2, 80);
    };
    all.push_back(c);

    c.name = "EndsInThePendingWrapInAWideWindow";
    c.columns = 100;
    c.check = [](const ScreenImage& screen) {
      EXPECT_EQ(screen.rowText(2), repeat('W', 80));
      expectCursor(screen, 2, 81);
    };
    all.push_back(c);

    c = {};
    c.name = "Colours";
    c.scene = "colours";
    c.check = [](const ScreenImage& screen) { checkColours(screen, true); };
    all.push_back(c);

    c.name = "NoColour";
    c.noColour = true;
    c.check = [](const ScreenImage& screen) { checkColours(screen, false); };
    all.push_back(c);

    c = {};
    c.name = "ClearScreen";
    c.cursorRow = 5;
    c.scene = "clear";
    c.check = checkClear;
    all.push_back(c);

    c = {};
    c.name = "ScrollFromTheBottomRow";
    c.cursorRow = 25;
    c.scene = "scroll";
    c.check = [](const ScreenImage& screen) { checkScroll(screen, normal); };
    all.push_back(c);

    c.name = "ScrollInColour";
    c.scene = "scroll-in-colour";
    c.check = [](const ScreenImage& screen) { checkScroll(screen, 0x2F); };
    all.push_back(c);

    c = {};
    c.name = "FailureReportAndKeyWait";
    c.cursorRow = 3;
    c.scene = "fail";
    c.exitCode = 255;
    c.keyWait = true;
    c.check = checkFailure;
    all.push_back(c);

    c = {};
    c.name = "ModsetSwitchesAProject";
    c.cursorRow = 10;
    c.program = "MODSET";
    c.arguments = {"/1"};
    c.files = {{"A.MAK", makefile("DEBUG = 0")},
               {"A.STS", crlfLines({"    build: macro DEBUG \"1\""})}};
    c.check = checkModset;
    all.push_back(c);

    c = {};
    c.name = "ObjrubFailsOnAReadOnlyMakefile";
    c.cursorRow = 25;
    c.program = "OBJRUB";
    c.files = {{"A.MAK", "#$(OBJS)\r\n", true}};
    c.exitCode = 255;
    c.keyWait = true;
    c.check = checkObjrubFailure;
    all.push_back(c);
    return all;
  }();
  return cases;
}

}  // namespace pwb::testing
