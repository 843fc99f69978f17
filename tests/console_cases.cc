#include "tests/console_cases.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "tests/expected_report.h"
#include "tests/report_scenes.h"

namespace pwb::testing {

namespace {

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

// Every cell of every row in `attribute`.
void expectScreenAttribute(const ScreenImage& screen, std::uint8_t attribute) {
  for (int row = 1; row <= screen.rows; ++row)
    expectRowAttribute(screen, row, attribute);
}

void checkLayout(const ScreenImage& screen, std::uint8_t own) {
  expectShellRows(screen, 1, 3, 1);
  expectRows(screen, 4, layoutSceneRows());
  expectBlankRows(screen, 21, screen.rows - 1);
  EXPECT_EQ(screen.rowText(screen.rows), "BOTTOM ROW");
  for (int row = 4; row <= 20; ++row) expectRowAttribute(screen, row, own);
  expectCursor(screen, 21, 1);
}

// The attributes the colours scene shows: each two-cell item of its first
// two rows as two hexadecimal digits, then its blinking words, its mode
// word and its plain text.
struct ColourRows {
  std::string foregrounds;
  std::string backgrounds;
  std::uint8_t blinkingRed;
  std::uint8_t blinkingGrey;
  std::uint8_t modeWord;
  std::uint8_t plain;
};

std::uint8_t hexByte(const std::string& digits, std::size_t at) {
  return static_cast<std::uint8_t>(
      std::stoi(digits.substr(at, 2), nullptr, 16));
}

void checkColours(const ScreenImage& screen, const ColourRows& shown) {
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
  for (int i = 0; i < 16; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * 2;
    expectAttribute(screen, 1, 1 + 2 * i, 2, hexByte(shown.foregrounds, at));
    expectAttribute(screen, 2, 1 + 2 * i, 2, hexByte(shown.backgrounds, at));
  }
  expectAttribute(screen, 3, 1, 5, shown.blinkingRed);
  expectAttribute(screen, 3, 6, 4, shown.blinkingGrey);
  expectAttribute(screen, 4, 1, 31, shown.plain);
  expectAttribute(screen, 4, 32, 7, shown.modeWord);
  expectAttribute(screen, 4, 39, 5, shown.plain);
  expectCursor(screen, 5, 1);
}

// Without colour every cell of the report is in the console's own
// attribute, and the layout is the same.
void checkColoursWithoutColour(const ScreenImage& screen, std::uint8_t own) {
  const std::string plain = [own] {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", own);
    std::string row;
    for (int i = 0; i < 16; ++i) row += digits;
    return row;
  }();
  checkColours(screen, {plain, plain, own, own, own, own});
}

void checkClear(const ScreenImage& screen, std::uint8_t own) {
  // Every row is cleared in the colour set before, the bottom row too.
  expectRows(screen, 1, {"yellow on blue", "normal"});
  expectBlankRows(screen, 3, screen.rows);
  expectRowAttribute(screen, 1, 0x1E);
  expectAttribute(screen, 2, 1, 6, own);
  expectAttribute(screen, 2, 7, screen.columns - 6, 0x1E);
  for (int row = 3; row <= screen.rows; ++row)
    expectRowAttribute(screen, row, 0x1E);
  expectCursor(screen, 3, 1);
}

// Started on the bottom row: the window scrolls above it, which stays.
void checkScroll(const ScreenImage& screen, std::uint8_t attribute,
                 std::uint8_t own) {
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(screen.rowText(row), "line " + std::to_string(37 + row))
        << "row " << row;
    expectRowAttribute(screen, row, attribute);
  }
  EXPECT_EQ(screen.rowText(24), "");
  // The row the last scroll brought in, in the colour of the run.
  expectRowAttribute(screen, 24, attribute);
  EXPECT_EQ(screen.rowText(25), "BOTTOM ROW");
  expectRowAttribute(screen, 25, own);
  expectCursor(screen, 24, 1);
}

void checkFailure(const ScreenImage& screen, std::uint8_t own) {
  expectShellRows(screen, 1, 2, 1);
  EXPECT_EQ(screen.rowText(3), "partial");
  expectAttribute(screen, 3, 1, 7, 0x0C);
  // The failure report and the key wait are plain text, whatever the
  // report's colour.
  expectFailureLine(screen, 4,
                    "Error 53 occurred in module PROBE    at address ");
  expectRowAttribute(screen, 4, own);
  expectRows(screen, 5, {"", "Hit any key to return to system", ""});
  expectRowAttribute(screen, 6, own);
  expectCursor(screen, 7, 1);
}

std::string makefile(const std::string& setting) {
  return crlfLines({"ORIGIN = PWB", setting, "PROJ = HELLO"});
}

// The screen is cleared first, its bottom row with it; only the mode word
// is in `modeWord`.
void checkModset(const ScreenImage& screen, std::uint8_t own,
                 std::uint8_t modeWord, const std::string& mode = "DEBUG") {
  expectRows(
      screen, 1,
      {"MODSET 1.00 20-Jun-94", "Checking 1 .MAK & 1 .STS PWB project files",
       R"(All ".\*.MAK/STS" being set to )" + mode + " mode", "",
       "A.MAK         UPDATED       A.STS           n/c", "ok"});
  expectBlankRows(screen, 7, screen.rows);
  for (int row = 1; row <= screen.rows; ++row) {
    if (row == 3) continue;
    expectRowAttribute(screen, row, own);
  }
  const int width = static_cast<int>(mode.size());
  expectAttribute(screen, 3, 1, 31, own);
  expectAttribute(screen, 3, 32, width, modeWord);
  expectAttribute(screen, 3, 32 + width, screen.columns - 31 - width, own);
  expectCursor(screen, 7, 1);
}

void checkObjrubFailure(const ScreenImage& screen, std::uint8_t own) {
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
  // Plain text throughout, the row the scroll brought in included.
  expectScreenAttribute(screen, own);
  expectCursor(screen, 24, 1);
}

const std::string aUmlaut = "\xc3\x84";                // Ä
const std::string sharpS = "\xc3\x9f";                 // ß
const std::string japan = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
const std::string grinning = "\xf0\x9f\x98\x80";       // U+1F600

void checkNamesBeyondAscii(const ScreenImage& screen, std::uint8_t own) {
  expectRows(
      screen, 1,
      {"", "OBJRUB 1.00 15-Nov-93", "Using " + aUmlaut + "\\*.MAK",
       "Cleaning 4 PWB project make files, Library template, of #$(OBJS)", "",
       aUmlaut + ".MAK              4 - Updated",
       sharpS + ".MAK           none", japan + ".MAK             1 - Updated",
       grinning + ".MAK          none", "ok"});
  // Cell by cell: each letter is one cell, the emoji its two halves.
  EXPECT_EQ(screen.rowCells(6).substr(0, 6), u"\u00c4.MAK ");
  EXPECT_EQ(screen.rowCells(8).substr(0, 7), u"\u65e5\u672c.MAK ");
  EXPECT_EQ(screen.rowCells(9).substr(0, 7), u"\U0001F600.MAK ");
  EXPECT_EQ(screen.rowCells(9).size(), 20u);
  for (int row = 1; row <= 10; ++row) expectRowAttribute(screen, row, own);
  expectCursor(screen, 11, 1);
}

}  // namespace

const std::vector<ConsoleCase>& consoleCases() {
  static const std::vector<ConsoleCase> cases = [] {
    // White on blue, as `color 1F` leaves a console.
    constexpr std::uint8_t blue = 0x1F;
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
    c.check = [](const ScreenImage& screen, std::uint8_t own) {
      checkLayout(screen, own);
      for (int row = 4; row <= 20; ++row)
        expectAttribute(screen, row, 81, 20, own);
    };
    all.push_back(c);

    // A run that ends in the pending wrap hands the cursor back just after
    // column 80: on the last column of an 80-column window.
    c = {};
    c.name = "EndsInThePendingWrap";
    c.cursorRow = 2;
    c.scene = "pending-wrap";
    c.check = [](const ScreenImage& screen, std::uint8_t) {
      EXPECT_EQ(screen.rowText(2), repeat('W', 80));
      EXPECT_EQ(screen.rowText(3), "");
      expectCursor(screen, 2, 80);
    };
    all.push_back(c);

    c.name = "EndsInThePendingWrapInAWideWindow";
    c.columns = 100;
    c.check = [](const ScreenImage& screen, std::uint8_t) {
      EXPECT_EQ(screen.rowText(2), repeat('W', 80));
      expectCursor(screen, 2, 81);
    };
    all.push_back(c);

    // The attribute byte as it is; a background of 8 to 15 shows as 0 to
    // 7, and a foreground of 16 to 31 blinks: the attribute's top bit,
    // which a console shows as a bright background. Black on the
    // console's own black takes the other intensity, to stay readable.
    c = {};
    c.name = "Colours";
    c.scene = "colours";
    c.check = [](const ScreenImage& screen, std::uint8_t) {
      checkColours(
          screen, {"080102030405060708090A0B0C0D0E0F",
                   "0F1F2F3F4F5F6F7F0F1F2F3F4F5F6F7F", 0x9C, 0x87, 0x0A, 0x07});
    };
    all.push_back(c);

    c.name = "NoColour";
    c.noColour = true;
    c.check = checkColoursWithoutColour;
    all.push_back(c);

    // On a console of its own colours, light grey is its foreground and
    // black its background, each on its own; other colours are what they
    // say, but blue on its blue, which takes the other intensity.
    c = {};
    c.name = "ColoursOnABlueConsole";
    c.consoleAttribute = blue;
    c.scene = "colours";
    c.check = [](const ScreenImage& screen, std::uint8_t) {
      checkColours(
          screen, {"101912131415161F18191A1B1C1D1E1F",
                   "1F1F2F3F4F5F6F7F1F1F2F3F4F5F6F7F", 0x9C, 0x9F, 0x1A, 0x1F});
    };
    all.push_back(c);

    c.name = "NoColourOnABlueConsole";
    c.noColour = true;
    c.check = checkColoursWithoutColour;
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
    c.check = [](const ScreenImage& screen, std::uint8_t own) {
      checkScroll(screen, own, own);
    };
    all.push_back(c);

    c.name = "ScrollInColour";
    c.scene = "scroll-in-colour";
    c.check = [](const ScreenImage& screen, std::uint8_t own) {
      checkScroll(screen, 0x2F, own);
    };
    all.push_back(c);

    c = {};
    c.name = "FailureReportAndKeyWait";
    c.cursorRow = 3;
    c.scene = "fail";
    c.exitCode = 255;
    c.keyWait = true;
    c.check = checkFailure;
    all.push_back(c);

    // Light red for DEBUG, on the console's own background.
    c = {};
    c.name = "ModsetSwitchesAProject";
    c.cursorRow = 10;
    c.program = "MODSET";
    c.arguments = {"/1"};
    c.files = {{"A.MAK", makefile("DEBUG = 0")},
               {"A.STS", crlfLines({"    build: macro DEBUG \"1\""})}};
    c.check = [](const ScreenImage& screen, std::uint8_t own) {
      checkModset(screen, own, 0x0C);
    };
    all.push_back(c);

    // The clear leaves the console in its own colours, not black.
    c.name = "ModsetOnABlueConsole";
    c.consoleAttribute = blue;
    c.check = [](const ScreenImage& screen, std::uint8_t own) {
      checkModset(screen, own, 0x1C);
    };
    all.push_back(c);

    c.name = "ModsetOnABlueConsoleWithoutColour";
    c.noColour = true;
    c.check = [](const ScreenImage& screen, std::uint8_t own) {
      checkModset(screen, own, own);
    };
    all.push_back(c);

    // A word whose colour is the console's background takes the other
    // intensity: light red on light red (color C0) is red.
    c.name = "ModsetDebugOnALightRedConsole";
    c.noColour = false;
    c.consoleAttribute = 0xC0;
    c.check = [](const ScreenImage& screen, std::uint8_t own) {
      checkModset(screen, own, 0xC4);
    };
    all.push_back(c);

    // Light green on light green (color A0) is green.
    c.name = "ModsetReleaseOnALightGreenConsole";
    c.consoleAttribute = 0xA0;
    c.arguments = {"/0"};
    c.files = {{"A.MAK", makefile("DEBUG = 1")},
               {"A.STS", crlfLines({"    build: macro DEBUG \"0\""})}};
    c.check = [](const ScreenImage& screen, std::uint8_t own) {
      checkModset(screen, own, 0xA2, "RELEASE");
    };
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

    c.name = "ObjrubFailsOnABlueConsole";
    c.consoleAttribute = blue;
    all.push_back(c);

    c.name = "ObjrubFailsOnABlueConsoleWithoutColour";
    c.noColour = true;
    all.push_back(c);

    // Names as the system spells them, one cell a UTF-16 code unit: a
    // letter of any script one cell, an emoji two; the zones count cells.
    c = {};
    c.name = "NamesBeyondAscii";
    c.program = "OBJRUB";
    c.arguments = {aUmlaut};
    c.files = {{aUmlaut + "/"},
               {aUmlaut + "/" + aUmlaut + ".MAK", "x\r\n#$(OBJS)\r\n"},
               {aUmlaut + "/" + sharpS + ".MAK", "x\r\n"},
               {aUmlaut + "/" + japan + ".MAK", "#$(OBJS)\r\n"},
               {aUmlaut + "/" + grinning + ".MAK", "x\r\n"}};
    c.check = checkNamesBeyondAscii;
    all.push_back(c);
    return all;
  }();
  return cases;
}

}  // namespace pwb::testing
