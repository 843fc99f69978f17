// The screen destination on a console of cells, through the console's
// display double: the same cases the console tests run on a real console.

#include "common/host/console_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modset/modset_run.h"
#include "objrub/objrub_run.h"
#include "tests/console_cases.h"
#include "tests/fake_console_display.h"
#include "tests/report_scenes.h"
#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::ConsoleCase;
using testing::FakeConsoleDisplay;
using testing::FakeHost;
using testing::runOn;

// A console of cells on both standard streams, as Windows gives one.
void useConsole(FakeHost& host, FakeConsoleDisplay& screen) {
  host.setPathRules(windowsPathRules);
  host.setTerminals(true, true);
  host.setDisplay(&screen);
}

class ConsoleCells : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleCells, ShowsWhatAConsoleMustShow) {
  const ConsoleCase& c = GetParam();
  FakeConsoleDisplay screen(c.rows, c.columns, c.consoleAttribute);
  for (int row = 1; row < c.cursorRow && row < c.rows; ++row)
    screen.putText(row, "shell " + std::to_string(row));
  screen.putText(c.rows, "BOTTOM ROW");
  screen.setCursor(c.cursorRow, c.cursorColumn);
  FakeHost host;
  useConsole(host, screen);
  if (c.noColour) host.setEnvironment("NO_COLOR", "1");
  if (c.keyWait) host.typeKeys("\x1b[11~");  // F1, one key
  for (const testing::ProjectFile& file : c.files) {
    if (file.name.back() == '/') {
      host.addDirectory(file.name.substr(0, file.name.size() - 1));
    } else {
      host.addFile(file.name, file.bytes, !file.readOnly);
    }
  }
  host.setArguments(c.arguments);
  int exitCode = -1;
  if (!c.scene.empty()) {
    exitCode =
        runOn(host, testing::reportScenes().at(c.scene), testing::probeSteps)
            .exitCode;
  } else if (c.program == "OBJRUB") {
    exitCode = runObjrub(host, host);
  } else {
    exitCode = runModset(host, host);
  }
  EXPECT_EQ(exitCode, c.exitCode);
  if (c.keyWait) {
    EXPECT_EQ(host.unreadKeys(), "");
  }
  // Nothing of the report goes to standard output as bytes.
  EXPECT_EQ(host.output(), "");
  c.check(screen.image(), c.consoleAttribute);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleCells,
                         ::testing::ValuesIn(testing::consoleCases()),
                         [](const auto& param) { return param.param.name; });

struct ChoiceCase {
  const char* name;
  int rows;
  int columns;
  bool sizeKnown;
  bool cells;
};

class ConsoleCellsChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ConsoleCellsChoice, CellsOnlyWhereTheLayoutFits) {
  const ChoiceCase& c = GetParam();
  FakeConsoleDisplay screen(c.rows, c.columns);
  if (!c.sizeKnown) screen.setUnknownSize();
  FakeHost host;
  useConsole(host, screen);
  // A terminal type does not matter to a console of cells.
  host.setEnvironment("TERM", "dumb");
  runOn(host, [](ToolRun& run) { run.report().printLine("DEBUG"); });
  const bool onCells = screen.image().rowText(1) == "DEBUG";
  EXPECT_EQ(onCells, c.cells);
  EXPECT_EQ(host.output(), c.cells ? "" : "DEBUG\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ConsoleCellsChoice,
    ::testing::Values(ChoiceCase{"Usual", 25, 80, true, true},
                      ChoiceCase{"Wide", 50, 200, true, true},
                      ChoiceCase{"Narrow", 25, 79, true, false},
                      ChoiceCase{"TooFewRows", 2, 80, true, false},
                      ChoiceCase{"SizeUnknown", 25, 80, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ConsoleCells, CursorUnknownStartsOnTheBottomRow) {
  FakeConsoleDisplay screen(25, 80);
  screen.putText(24, "shell");
  screen.setUnknownCursor();
  FakeHost host;
  useConsole(host, screen);
  runOn(host, [](ToolRun& run) { run.report().printLine("x"); });
  const testing::ScreenImage image = screen.image();
  EXPECT_EQ(image.rowText(22), "shell");
  EXPECT_EQ(image.rowText(23), "x");
  EXPECT_EQ(image.cursorRow, 24);
}

TEST(ConsoleCells, StoresARunOfCharactersAtOnceAndHidesTheCursor) {
  FakeConsoleDisplay screen(25, 80);
  FakeHost host;
  useConsole(host, screen);
  runOn(host, [](ToolRun& run) {
    run.report().printRunOn("A\x1b]0;owned\x07\xc3\xa9Z");
    for (int zone = 0; zone < 4; ++zone) run.report().printZone("NAME.MAK");
  });
  const testing::ScreenImage image = screen.image();
  // One cell a character, a control character as "?".
  EXPECT_EQ(image.rowText(1),
            "A?]0;owned?\xc3\xa9ZNAME.MAK       NAME.MAK      NAME.MAK      "
            "NAME.MAK");
  // The text, each name, and the blanks of the three zones that another
  // fits behind; nothing was changed before the cursor was hidden.
  EXPECT_EQ(screen.cellWrites(), 1 + 4 + 3);
  EXPECT_EQ(screen.changesWhileCursorShown(), 0);
  EXPECT_TRUE(image.cursorVisible);
}

struct CellTextCase {
  const char* name;
  std::string text;
  std::u16string cells;
  friend void PrintTo(const CellTextCase& c, std::ostream* out) {
    *out << c.name;
  }
};

class ConsoleCellText : public ::testing::TestWithParam<CellTextCase> {};

// What a name's bytes become in the cells: each well-formed character its
// UTF-16, each byte that begins none, and each control character, one "?".
TEST_P(ConsoleCellText, IsTheCharactersOneCellAUnit) {
  const CellTextCase& c = GetParam();
  FakeConsoleDisplay screen(25, 80);
  FakeHost host;
  useConsole(host, screen);
  runOn(host, [&c](ToolRun& run) {
    run.report().printRunOn(c.text);
    run.report().printRunOn("|");
  });
  EXPECT_EQ(screen.image().rowCells(1), c.cells + u"|");
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConsoleCellText,
    ::testing::Values(
        CellTextCase{"Ascii", "A.MAK", u"A.MAK"},
        CellTextCase{"Latin", "\xc3\x84\xc3\x9f", u"\u00c4\u00df"},
        CellTextCase{"Japanese", "\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
        CellTextCase{"BeyondTheBasicPlane", "\xf0\x9f\x98\x80", u"\U0001F600"},
        CellTextCase{"Controls", "\x1b\x07\x7f\xc2\x85", u"????"},
        CellTextCase{"CutShort", "\xe6\x97", u"??"},
        CellTextCase{"LoneContinuation",
                     "\x80"
                     "A",
                     u"?A"},
        CellTextCase{"Overlong", "\xc0\xaf\xe0\x80\xaf", u"?????"},
        CellTextCase{"Surrogate", "\xed\xa0\x80", u"???"},
        CellTextCase{"BeyondUnicode", "\xf4\x90\x80\x80", u"????"}),
    [](const auto& param) { return std::string(param.param.name); });

// Items fit by the cells they take, and a character of two cells is never
// split across rows.
TEST(ConsoleCells, LayoutCountsCells) {
  FakeConsoleDisplay screen(25, 80);
  FakeHost host;
  useConsole(host, screen);
  const std::string japanese = "\xe6\x97\xa5";  // three bytes, one cell
  runOn(host, [&japanese](ToolRun& run) {
    run.report().printRunOn(std::string(50, 'a'));
    std::string item;
    for (int i = 0; i < 30; ++i) item += japanese;
    run.report().printLine(item);
    run.report().printRunOn(std::string(79, 'b'));
    run.report().printLine("\xf0\x9f\x98\x80");
  });
  const testing::ScreenImage image = screen.image();
  EXPECT_EQ(image.rowCells(1),
            std::u16string(50, u'a') + std::u16string(30, u'\u65e5'));
  EXPECT_EQ(image.rowCells(2), std::u16string(79, u'b'));
  EXPECT_EQ(image.rowCells(3), u"\U0001F600");
  EXPECT_EQ(image.cursorRow, 4);
}

TEST(ConsoleCells, UntouchedConsoleIsLeftAlone) {
  FakeConsoleDisplay screen(25, 80);
  screen.putText(3, "shell");
  screen.setCursor(4, 7);
  FakeHost host;
  useConsole(host, screen);
  runOn(host, [](ToolRun& run) { run.report().printRunOn(""); });
  const testing::ScreenImage image = screen.image();
  EXPECT_EQ(image.rowText(3), "shell");
  EXPECT_EQ(image.cursorRow, 4);
  EXPECT_EQ(image.cursorColumn, 7);
  EXPECT_EQ(screen.cellWrites(), 0);
  EXPECT_EQ(screen.changesWhileCursorShown(), 0);
}

// A console's own colours stand for light grey and black, each on its own;
// every other colour is itself.
TEST(ConsoleCellAttribute, PlainColoursAreTheConsolesOwn) {
  // On grey on black every attribute is itself, but black on black and
  // blinking dark grey, on the dark grey that blink shows as.
  for (int attribute = 0; attribute < 256; ++attribute) {
    if (attribute == 0x00 || attribute == 0x88) continue;
    EXPECT_EQ(consoleCellAttribute(static_cast<std::uint8_t>(attribute), 0x07),
              attribute);
  }
  EXPECT_EQ(consoleCellAttribute(0x00, 0x07), 0x08);
  EXPECT_EQ(consoleCellAttribute(0x88, 0x07), 0x80);
  struct Case {
    std::uint8_t attribute;
    std::uint8_t own;
    std::uint8_t shown;
  };
  const std::vector<Case> cases = {
      {0x07, 0x1F, 0x1F},
      {0x0C, 0x1F, 0x1C},
      {0x0A, 0x1F, 0x1A},
      {0x0F, 0x1F, 0x1F},
      {0x00, 0x1F, 0x10},
      {0x17, 0x1F, 0x1F},
      {0x1E, 0x1F, 0x1E},
      {0x47, 0x1F, 0x4F},
      {0x70, 0x1F, 0x70},
      {0x9C, 0x1F, 0x9C},
      {0x87, 0x1F, 0x9F},
      {0x8C, 0x1F, 0x9C},
      {0x07, 0xF0, 0xF0},
      {0x0C, 0xF0, 0xFC},
      {0x87, 0xF0, 0xF0},
      {0x07, 0x4E, 0x4E},
      {0x0A, 0x4E, 0x4A},
      {0x27, 0x4E, 0x2E},
      // The console's background colour as a word's colour, blinking or
      // not: the other intensity. Chosen backgrounds and plain grey stay.
      {0x01, 0x1F, 0x19},
      {0x09, 0x9F, 0x91},
      {0x89, 0x1F, 0x91},
      {0x11, 0x1F, 0x11},
      {0x07, 0x77, 0x77},
      {0x0A, 0xAA, 0xA2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(consoleCellAttribute(c.attribute, c.own), c.shown)
        << std::hex << int{c.attribute} << " on " << int{c.own};
}

// modset's words on a console of every background: light red (12) for
// DEBUG and light green (10) for RELEASE, but on their own colour, where
// they take the other intensity.
TEST(ConsoleCellAttribute, ModeWordsStayReadableOnEveryBackground) {
  const std::string debug = "0C1C2C3C4C5C6C7C8C9CACBCC4DCECFC";
  const std::string release = "0A1A2A3A4A5A6A7A8A9AA2BACADAEAFA";
  for (int background = 0; background < 16; ++background) {
    for (const int foreground : {0x07, 0x00, 0x0F}) {
      const auto own = static_cast<std::uint8_t>(background << 4 | foreground);
      const auto at = static_cast<std::size_t>(background) * 2;
      EXPECT_EQ(consoleCellAttribute(0x0C, own),
                std::stoi(debug.substr(at, 2), nullptr, 16))
          << "DEBUG on " << std::hex << int{own};
      EXPECT_EQ(consoleCellAttribute(0x0A, own),
                std::stoi(release.substr(at, 2), nullptr, 16))
          << "RELEASE on " << std::hex << int{own};
    }
  }
}

}  // namespace
}  // namespace pwb
