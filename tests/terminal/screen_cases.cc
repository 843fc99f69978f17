#include "tests/terminal/screen_cases.h"

#include <filesystem>

#include "tests/program_runner.h"

namespace pwb::testing {

// A case: a run, and what each screen must show of it.
struct ScreenCase {
  const char* name;
  std::string program;
  std::vector<std::string> arguments;
  int rows;
  int cursorRow;  // where the shell left the cursor, at column 1
  std::map<std::string, std::string> environment = {};
  // The run fails and waits for this key.
  std::optional<Key> key = std::nullopt;
  int exitCode = 0;
  // What the screen shows once the run has ended, given the lines of the
  // report the program gives when redirected, without trailing blanks.
  std::function<void(TestScreen&, const std::vector<std::string>& report)>
      shows = nullptr;
};

std::vector<std::string> linesOf(const std::string& crlfText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end;
       (end = crlfText.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    std::string line = crlfText.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

namespace {

constexpr int defaultColour = TestScreen::defaultColour;

int ansi(int pcColour) {
  static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return pcColour < 8 ? order[pcColour] : 8 + order[pcColour - 8];
}

void copySample(const ScratchDirectory& scratch) {
  std::filesystem::create_directories(scratch.file("sample"));
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLE_DIR))
    scratch.write("sample/" + entry.path().filename().string(),
                  readWholeFile(entry.path().string()));
}

// The report starts at the cursor, on the row the shell left it on, and
// the cursor stands below it.
void objrubReportBelowTheShell(TestScreen& screen,
                               const std::vector<std::string>& report) {
  std::vector<std::string> expected = {"shell 1", "shell 2"};
  expected.insert(expected.end(), report.begin(), report.end());
  expected.emplace_back("");
  const int last = static_cast<int>(expected.size());
  EXPECT_EQ(rowsOf(screen, 1, last), expected);
  EXPECT_EQ(screen.cursorRow(), last);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.rowText(30), "BOTTOM ROW");
}

// Started on the bottom row: the window scrolls up once for the start,
// then once per report line, and the bottom row stays.
void objrubReportFromTheBottomRow(TestScreen& screen,
                                  const std::vector<std::string>& report) {
  std::vector<std::string> expected = {"shell 11", "shell 12", "shell 13"};
  expected.insert(expected.end(), report.begin(), report.end());
  expected.emplace_back("");
  expected.emplace_back("BOTTOM ROW");
  EXPECT_EQ(rowsOf(screen, 1, 14), expected);
  EXPECT_EQ(screen.cursorRow(), 13);
}

void failureAndItsKeyWait(TestScreen& screen,
                          const std::vector<std::string>& /*report*/) {
  EXPECT_EQ(screen.rowText(3), "");  // objrub's opening empty line
  EXPECT_EQ(screen.rowText(4), "");
  const std::string report = screen.rowText(5);
  EXPECT_EQ(report.substr(0, 48),
            "Error 68 occurred in module OBJRUB   at address ");
  EXPECT_EQ(report.size(), 57u);
  EXPECT_EQ(screen.rowText(6), "");
  EXPECT_EQ(screen.rowText(7), "Hit any key to return to system");
  EXPECT_EQ(screen.rowText(8), "");
  EXPECT_EQ(screen.cursorRow(), 8);
  EXPECT_EQ(screen.cursorColumn(), 1);
  // The failure in words, once the terminal is handed back.
  EXPECT_EQ(screen.errors(),
            "objrub: C:/: cannot reach: this system has no drives (error "
            "68)\n");
}

// Every row cleared, the bottom row too, the report from row 1, and only
// the mode word in colour.
std::function<void(TestScreen&, const std::vector<std::string>&)> modeInColour(
    const std::string& word, int colour) {
  return [word, colour](TestScreen& screen,
                        const std::vector<std::string>& report) {
    std::vector<std::string> expected = report;
    expected.resize(20, "");
    EXPECT_EQ(rowsOf(screen, 1, 20), expected);
    EXPECT_EQ(screen.cursorRow(), static_cast<int>(report.size()) + 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
    const std::string modeLine = screen.rowText(3);
    const std::size_t at = modeLine.find(" being set to ") + 14;
    ASSERT_EQ(modeLine.substr(at), word + " mode");
    for (int row = 1; row <= 20; ++row)
      for (int column = 1; column <= 80; ++column) {
        const TestScreen::Cell cell = screen.cell(row, column);
        const bool inWord = row == 3 && column > static_cast<int>(at) &&
                            column <= static_cast<int>(at + word.size());
        EXPECT_EQ(cell.foreground, inWord ? colour : defaultColour)
            << row << "," << column;
        EXPECT_EQ(cell.background, defaultColour) << row << "," << column;
        EXPECT_FALSE(cell.blink) << row << "," << column;
      }
  };
}

void usageAlone(TestScreen& screen,
                const std::vector<std::string>& /*report*/) {
  std::vector<std::string> expected(20, "");
  expected[0] = "MODSET requires /1 or /0 switch  (C>modset /1 [path])";
  EXPECT_EQ(rowsOf(screen, 1, 20), expected);
  EXPECT_EQ(screen.cursorRow(), 2);
}

void modeWordPlain(TestScreen& screen, const std::vector<std::string>& report) {
  EXPECT_EQ(screen.rowText(3), report[2]);
  for (int column = 1; column <= 80; ++column)
    EXPECT_EQ(screen.cell(3, column).foreground, defaultColour) << column;
}

std::vector<ScreenCase> makeCases() {
  const std::string objrub = OBJRUB_PATH;
  const std::string modset = MODSET_PATH;
  std::vector<ScreenCase> cases = {
      {"ObjrubReportBelowTheShell", objrub, {"sample"}, 30, 3},
      {"ObjrubReportFromTheBottomRow", objrub, {"sample"}, 14, 14},
      {"ModsetDebugInColour", modset, {"/1", "sample"}, 20, 12},
      {"ModsetReleaseInColour", modset, {"/0", "sample"}, 20, 12},
      {"ModsetUsageAlone", modset, {"/2"}, 20, 20},
      {"ModsetNoColour",
       modset,
       {"/1", "sample"},
       25,
       1,
       {{"NO_COLOR", "yes"}}},
  };
  cases[0].shows = objrubReportBelowTheShell;
  cases[1].shows = objrubReportFromTheBottomRow;
  cases[2].shows = modeInColour("DEBUG", ansi(12));
  cases[3].shows = modeInColour("RELEASE", ansi(10));
  cases[4].shows = usageAlone;
  cases[5].shows = modeWordPlain;
  // A failure waits for one whole key: nothing of it is left for the
  // shell.
  for (const auto& [name, key] :
       {std::pair{"ObjrubKeyWaitArrowUp", Key::up},
        std::pair{"ObjrubKeyWaitF5", Key::functionKey5},
        std::pair{"ObjrubKeyWaitLetter", Key::letter}})
    cases.push_back(
        {name, objrub, {"C:"}, 25, 3, {}, key, 255, failureAndItsKeyWait});
  return cases;
}

}  // namespace

const std::vector<const ScreenCase*>& screenCases() {
  static const std::vector<ScreenCase> cases = makeCases();
  static const std::vector<const ScreenCase*> pointers = [] {
    std::vector<const ScreenCase*> all;
    all.reserve(cases.size());
    for (const ScreenCase& c : cases) all.push_back(&c);
    return all;
  }();
  return pointers;
}

std::string screenCaseName(
    const ::testing::TestParamInfo<BothScreens::ParamType>& param) {
  return std::get<1>(param.param)->name;
}

std::string shellScreen(int rows, int cursorRow) {
  std::string bytes;
  for (int row = 1; row < std::min(cursorRow, rows); ++row)
    bytes += "\x1b[" + std::to_string(row) + ";1Hshell " + std::to_string(row);
  bytes += "\x1b[" + std::to_string(rows) + ";1HBOTTOM ROW";
  bytes += "\x1b[" + std::to_string(cursorRow) + ";1H";
  return bytes;
}

TEST_P(BothScreens, ShowTheRunAndHandTheTerminalBack) {
  const auto& [kind, c] = GetParam();
  ScratchDirectory project;
  copySample(project);
  // The report the program gives on another copy, redirected.
  ScratchDirectory reference;
  copySample(reference);
  const std::vector<std::string> report =
      linesOf(runProgramIn(reference.path(), c->program, c->arguments).output);

  const std::unique_ptr<TestScreen> screen =
      kind->start({c->program, c->arguments, project.path(), c->rows,
                   shellScreen(c->rows, c->cursorRow), c->environment});
  if (c->key) {
    ASSERT_TRUE(screen->waitForText("Hit any key to return to system"));
    // While it waits: the cursor hidden, the window above the bottom row.
    EXPECT_FALSE(screen->cursorVisible());
    if (const auto region = screen->scrollRegion()) {
      EXPECT_EQ(*region, std::pair(1, c->rows - 1));
    }
    ASSERT_TRUE(screen->waitPastTheKeyPause());
    screen->press(*c->key);
  }
  ASSERT_EQ(screen->waitForExit(), c->exitCode) << screen->errors();
  c->shows(*screen, report);
  if (c->exitCode == 0) {
    EXPECT_EQ(screen->errors(), "");
  }

  // The terminal is handed back: no region left, the cursor shown, input
  // as the shell had it, plain text.
  EXPECT_TRUE(screen->cursorVisible());
  EXPECT_TRUE(screen->inputIsCanonicalWithEcho());
  EXPECT_EQ(screen->unreadInput(), "");
  if (const auto region = screen->scrollRegion()) {
    EXPECT_EQ(*region, std::pair(1, c->rows));
  }
  const TestScreen::Cell typed = screen->typedAtTheCursor('Z');
  EXPECT_EQ(typed.character, 'Z');
  EXPECT_EQ(typed.foreground, defaultColour);
  EXPECT_EQ(typed.background, defaultColour);
  EXPECT_FALSE(typed.blink);
  EXPECT_TRUE(screen->lineFeedScrollsWholeScreen());
}

}  // namespace pwb::testing
