// Whole runs on a pseudo-terminal, looked at on an emulated screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/case_name.h"
#include "tests/program_runner.h"
#include "tests/report_scenes.h"
#include "tests/terminal/screen_cases.h"
#include "tests/terminal/terminal_session.h"

namespace pwb::testing {
namespace {

using namespace std::chrono_literals;
constexpr int defaultColour = EmulatedScreen::defaultColour;

// A session on a terminal of `rows` rows that a shell left as shellScreen
// says, in `directory`.
SessionOptions shellSession(int rows, int cursorRow,
                            const std::string& directory = ".") {
  SessionOptions options;
  options.rows = rows;
  options.directory = directory;
  options.screenBefore = shellScreen(rows, cursorRow);
  return options;
}

// The screen is handed back: no region left, cursor shown, plain text.
void expectHandedBack(TerminalSession& session) {
  EmulatedScreen& screen = session.screen();
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_TRUE(session.inputIsCanonicalWithEcho());
  const int row = screen.cursorRow();
  const int column = screen.cursorColumn();
  screen.feed("Z");
  const auto typed = screen.cell(row, column);
  EXPECT_EQ(typed.character, 'Z');
  EXPECT_EQ(typed.foreground, defaultColour);
  EXPECT_EQ(typed.background, defaultColour);
  EXPECT_FALSE(typed.blink);
  EXPECT_TRUE(screen.lineFeedScrollsWholeScreen()) << screen.screenText();
}

// A scratch copy of the sample project, with the report that `program`
// gives on another copy when redirected.
struct SampleProject {
  explicit SampleProject(const std::string& program = OBJRUB_PATH,
                         const std::vector<std::string>& arguments = {
                             "sample"}) {
    for (const ScratchDirectory* copy : {&scratch, &reference}) {
      std::filesystem::create_directories(copy->file("sample"));
      for (const auto& entry : std::filesystem::directory_iterator(SAMPLE_DIR))
        copy->write("sample/" + entry.path().filename().string(),
                    readWholeFile(entry.path().string()));
    }
    report = linesOf(runProgramIn(reference.path(), program, arguments).output);
  }
  ScratchDirectory scratch;
  ScratchDirectory reference;
  std::vector<std::string> report;
};

class Layout : public ::testing::TestWithParam<int> {};

TEST_P(Layout, FollowsTheConsoleRulesWhateverTheWidth) {
  SessionOptions options = shellSession(40, 4);
  options.columns = GetParam();
  TerminalSession session(PROBE_PATH, {"layout"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.errors();
  EmulatedScreen& screen = session.screen();
  std::vector<std::string> expected = {"shell 1", "shell 2", "shell 3"};
  for (const std::string& row : layoutSceneRows()) expected.push_back(row);
  expected.emplace_back("");
  EXPECT_EQ(rowsOf(screen, 1, 21), expected) << screen.screenText();
  EXPECT_EQ(screen.rowText(40), "BOTTOM ROW");
  EXPECT_EQ(screen.cursorRow(), 21);
  EXPECT_EQ(screen.cursorColumn(), 1);
  expectHandedBack(session);
}

INSTANTIATE_TEST_SUITE_P(Widths, Layout, ::testing::Values(80, 100, 132),
                         testing::CaseName());

// After the cursor query, the cursor is hidden before anything shows: the
// bytes themselves, which only the emulated screen's own terminal sees.
TEST(Screen, CursorIsHiddenRightAfterTheCursorQuery) {
  SampleProject project;
  SessionOptions options = shellSession(30, 3, project.scratch.path());
  TerminalSession session(OBJRUB_PATH, {"sample"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.errors();
  EXPECT_EQ(session.written().rfind("\x1b[6n\x1b[?25l", 0), 0u);
}

TEST(Screen, WindowScrollsAboveTheBottomRow) {
  SessionOptions options = shellSession(12, 1);
  TerminalSession session(PROBE_PATH, {"scroll"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.errors();
  EmulatedScreen& screen = session.screen();
  for (int row = 1; row <= 10; ++row)
    EXPECT_EQ(screen.rowText(row), "line " + std::to_string(50 + row));
  EXPECT_EQ(screen.rowText(11), "");
  EXPECT_EQ(screen.rowText(12), "BOTTOM ROW");
  EXPECT_EQ(screen.cursorRow(), 11);
  expectHandedBack(session);
}

TEST(Screen, RowsScrolledInAreBlankInTheCurrentColours) {
  SessionOptions options = shellSession(12, 1);
  TerminalSession session(PROBE_PATH, {"scroll-in-colour"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.errors();
  EmulatedScreen& screen = session.screen();
  for (int row = 1; row <= 11; ++row)
    for (int column : {1, 8, 40, 80}) {
      const auto cell = screen.cell(row, column);
      EXPECT_EQ(cell.background, 2) << row << "," << column;
      if (cell.character != ' ') {
        EXPECT_EQ(cell.foreground, 15);
      }
    }
  EXPECT_EQ(screen.rowText(12), "BOTTOM ROW");
  EXPECT_EQ(screen.cell(12, 1).background, defaultColour);
  expectHandedBack(session);
}

int ansi(int pcColour) {
  static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return pcColour < 8 ? order[pcColour] : 8 + order[pcColour - 8];
}

TEST(Screen, ColoursAsThePcPaletteShowsThem) {
  SessionOptions options = shellSession(25, 1);
  TerminalSession session(PROBE_PATH, {"colours"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.errors();
  EmulatedScreen& screen = session.screen();
  for (int colour = 0; colour < 16; ++colour) {
    const auto foreground = screen.cell(1, 1 + 2 * colour);
    // Light grey on black is the terminal's own normal text.
    EXPECT_EQ(foreground.foreground, colour == 7 ? defaultColour : ansi(colour))
        << colour;
    EXPECT_EQ(foreground.background, defaultColour);
    EXPECT_FALSE(foreground.blink);
    const auto background = screen.cell(2, 1 + 2 * colour);
    EXPECT_EQ(background.foreground, ansi(15));
    EXPECT_EQ(background.background,
              colour % 8 == 0 ? defaultColour : ansi(colour % 8))
        << colour;
  }
  const auto blink = screen.cell(3, 1);
  EXPECT_EQ(blink.character, 'B');
  EXPECT_TRUE(blink.blink);
  EXPECT_EQ(blink.foreground, ansi(12));
  EXPECT_EQ(blink.background, ansi(1));
  const auto grey = screen.cell(3, 6);
  EXPECT_EQ(grey.character, 'G');
  EXPECT_TRUE(grey.blink);
  EXPECT_EQ(grey.foreground, defaultColour);
  EXPECT_EQ(screen.rowText(4), "All \"x/*.MAK/STS\" being set to RELEASE mode");
  EXPECT_EQ(screen.cell(4, 32).foreground, ansi(10));
  EXPECT_EQ(screen.cell(4, 38).foreground, ansi(10));
  EXPECT_EQ(screen.cell(4, 39).foreground, defaultColour);
  EXPECT_EQ(screen.cell(4, 31).foreground, defaultColour);
  expectHandedBack(session);
}

TEST(Screen, NoColourChangesOnlyTheColours) {
  SessionOptions plain;
  plain.screenBefore = shellScreen(25, 1);
  plain.environment["NO_COLOR"] = "1";
  TerminalSession withoutColour(PROBE_PATH, {"colours"}, plain);
  ASSERT_EQ(withoutColour.waitForExit(), 0) << withoutColour.errors();
  SessionOptions coloured;
  coloured.screenBefore = shellScreen(25, 1);
  TerminalSession withColour(PROBE_PATH, {"colours"}, coloured);
  ASSERT_EQ(withColour.waitForExit(), 0) << withColour.errors();

  EXPECT_EQ(withoutColour.screen().screenText(),
            withColour.screen().screenText());
  for (int row = 1; row <= 4; ++row)
    for (int column = 1; column <= 80; ++column) {
      const auto cell = withoutColour.screen().cell(row, column);
      EXPECT_EQ(cell.foreground, defaultColour) << row << "," << column;
      EXPECT_EQ(cell.background, defaultColour) << row << "," << column;
      EXPECT_FALSE(cell.blink) << row << "," << column;
    }
  // Not a colour or blink sequence anywhere: only the reset.
  const std::string& written = withoutColour.written();
  for (std::size_t at = written.find("\x1b["); at != std::string::npos;
       at = written.find("\x1b[", at + 1)) {
    const std::size_t end = written.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && written[end] == 'm') {
      EXPECT_EQ(written.substr(at, end - at + 1), "\x1b[0m");
    }
  }
  expectHandedBack(withoutColour);
}

TEST(Screen, ClearScreenFillsEveryRowInTheCurrentColours) {
  SessionOptions options = shellSession(12, 5);
  TerminalSession session(PROBE_PATH, {"clear"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.errors();
  EmulatedScreen& screen = session.screen();
  EXPECT_EQ(screen.rowText(1), "yellow on blue");
  EXPECT_EQ(screen.rowText(2), "normal");
  for (int row = 3; row <= 12; ++row) EXPECT_EQ(screen.rowText(row), "") << row;
  for (int row = 1; row <= 12; ++row)
    for (int column = 1; column <= 80; ++column) {
      if (row == 2 && column <= 6) continue;
      EXPECT_EQ(screen.cell(row, column).background, ansi(1))
          << row << "," << column;
    }
  EXPECT_EQ(screen.cell(1, 1).foreground, ansi(14));
  EXPECT_EQ(screen.cell(2, 1).foreground, defaultColour);
  EXPECT_EQ(screen.cell(2, 1).background, defaultColour);
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 1);
  expectHandedBack(session);
}

// The key wait takes raw input, then pauses before it discards what was
// typed ahead; a key pressed after that is the answer.
void waitPastThePause(TerminalSession& session) {
  ASSERT_TRUE(
      session.waitFor([&] { return !session.inputIsCanonicalWithEcho(); }));
  session.pump(500ms);
}

TEST(Screen, FailureAfterColouredTextIsPlain) {
  SessionOptions options = shellSession(25, 1);
  TerminalSession session(PROBE_PATH, {"bad-colour"}, options);
  ASSERT_TRUE(session.waitForText("Hit any key to return to system"));
  waitPastThePause(session);
  session.screen().pressCharacter(' ');
  ASSERT_EQ(session.waitForExit(), 255) << session.errors();
  EmulatedScreen& screen = session.screen();
  EXPECT_EQ(screen.rowText(1), "RELEASE");
  EXPECT_EQ(screen.cell(1, 1).foreground, ansi(10));
  EXPECT_EQ(screen.rowText(2).substr(0, 48),
            "Error 05 occurred in module PROBE    at address ");
  EXPECT_EQ(screen.cell(2, 1).foreground, defaultColour);
  expectHandedBack(session);
}

TEST(Screen, TerminalThatNeverAnswersStartsAtTheBottomRow) {
  SampleProject project;
  SessionOptions options = shellSession(14, 5, project.scratch.path());
  options.answersQueries = false;
  TerminalSession session(OBJRUB_PATH, {"sample"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.errors();
  // Taken to be at column 1 of the bottom row, wherever the cursor was:
  // the shell's lines above it scrolled away.
  std::vector<std::string> expected = {"", "", ""};
  expected.insert(expected.end(), project.report.begin(), project.report.end());
  expected.emplace_back("");
  expected.emplace_back("BOTTOM ROW");
  EXPECT_EQ(rowsOf(session.screen(), 1, 14), expected)
      << session.screen().screenText();
  EXPECT_EQ(session.unreadInput(), "");
  expectHandedBack(session);
}

class Termination : public ::testing::TestWithParam<int> {
 protected:
  // The probe's run ended by the signal while it waits on raw input, with
  // part of its report on the screen.
  static void endTheHeldRun(TerminalSession& session) {
    ASSERT_TRUE(session.waitFor([&] {
      return !session.inputIsCanonicalWithEcho() &&
             session.screen().screenText().find("held") != std::string::npos;
    }));
    session.pump(100ms);
    session.signal(GetParam());
    ASSERT_EQ(session.waitForExit(), -GetParam()) << session.errors();
  }
};

TEST_P(Termination, InTheMiddleOfARunHandsTheTerminalBack) {
  SessionOptions options = shellSession(20, 1);
  TerminalSession session(PROBE_PATH, {"hold"}, options);
  endTheHeldRun(session);
  if (HasFatalFailure()) return;
  EmulatedScreen& screen = session.screen();
  EXPECT_EQ(screen.rowText(20), "BOTTOM ROW");
  // The cursor stands at the start of the line below the last text that
  // reached the screen, where the shell's word on the signal goes.
  int lastRow = 19;
  while (lastRow > 1 && screen.rowText(lastRow).empty()) --lastRow;
  EXPECT_EQ(screen.cursorRow(), lastRow + 1) << screen.screenText();
  EXPECT_EQ(screen.cursorColumn(), 1) << screen.screenText();
  expectHandedBack(session);
}

// What the report still holds goes out before the terminal is put back:
// the run's last line reaches the screen, and the cursor stands below it.
TEST_P(Termination, WritesOutTheHeldReportFirst) {
  SessionOptions options = shellSession(20, 1);
  TerminalSession session(PROBE_PATH, {"hold"}, options);
  endTheHeldRun(session);
  if (HasFatalFailure()) return;
  EmulatedScreen& screen = session.screen();
  EXPECT_EQ(screen.rowText(18), "held 2000") << screen.screenText();
  EXPECT_EQ(screen.rowText(17), "held 1999") << screen.screenText();
  EXPECT_EQ(screen.cursorRow(), 19) << screen.screenText();
  EXPECT_EQ(screen.cursorColumn(), 1) << screen.screenText();
  EXPECT_EQ(screen.rowText(20), "BOTTOM ROW");
  expectHandedBack(session);
}

INSTANTIATE_TEST_SUITE_P(Signals, Termination,
                         ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return testing::caseName(::strsignal(signal.param));
                         });

// Ended in the middle of a line, the key wait's prompt, the shell's word
// on the signal ("Terminated") still starts a line of its own; on the
// window's last row too, where the window scrolls and the bottom row stays.
struct MidLineCase {
  const char* name;
  friend void PrintTo(const MidLineCase& c, std::ostream* out) {
    *out << c.name;
  }
  std::string screenBefore;
  int row;  // where the cursor is handed back
};

class TerminationMidLine : public ::testing::TestWithParam<MidLineCase> {};

TEST_P(TerminationMidLine, HandsTheCursorBackOnALineOfItsOwn) {
  SessionOptions options;
  options.rows = 12;
  options.screenBefore = GetParam().screenBefore;
  TerminalSession session(OBJRUB_PATH, {"C:"}, options);
  ASSERT_TRUE(session.waitForText("Hit any key to return to system"));
  session.pump(100ms);
  session.signal(SIGTERM);
  ASSERT_EQ(session.waitForExit(), -SIGTERM) << session.errors();
  EmulatedScreen& screen = session.screen();
  EXPECT_EQ(screen.rowText(GetParam().row - 1),
            "Hit any key to return to system")
      << screen.screenText();
  EXPECT_EQ(screen.cursorRow(), GetParam().row) << screen.screenText();
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.rowText(12), "BOTTOM ROW");
  session.screen().feed("Terminated");
  EXPECT_EQ(screen.rowText(GetParam().row), "Terminated");
  expectHandedBack(session);
}

INSTANTIATE_TEST_SUITE_P(
    Places, TerminationMidLine,
    ::testing::Values(MidLineCase{"High", shellScreen(12, 3), 8},
                      MidLineCase{"OnTheWindowsLastRow", shellScreen(12, 11),
                                  11}),
    [](const auto& param) { return std::string(param.param.name); });

// A terminal that has stopped taking output (its reader stalled) cannot
// keep the signal's end waiting: what is still held and the restore bytes
// get about a second, then the process ends by the signal.
TEST(Termination, EndsAtATerminalThatTakesNoOutput) {
  ScratchDirectory scratch;
  std::string markers;
  for (int line = 0; line < 60000; ++line) markers += "#$(OBJS)\r\n";
  scratch.write("BIG.MAK", markers);
  SessionOptions options;
  options.directory = scratch.path();
  options.answersQueries = false;
  TerminalSession session(OBJRUB_PATH, {}, options);
  // Blocked in its write to the terminal.
  ASSERT_TRUE(waitUntilSleepingIn(session.pid(), {"wait_woken"}));
  session.signal(SIGTERM);
  EXPECT_EQ(session.waitForExitUnread(10s), -SIGTERM);
  EXPECT_TRUE(session.inputIsCanonicalWithEcho());
}

// From xargs, a pipeline or `< /dev/null` the terminal still answers, on
// the controlling terminal. Keys typed meanwhile stay the shell's, in the
// order they were typed: ahead of the run (shown where they were typed,
// the report going on after them) and right behind the terminal's answer.
class TypedKeys : public ::testing::TestWithParam<bool> {};

TEST_P(TypedKeys, StayTheShellsInTheOrderTyped) {
  SampleProject project;
  SessionOptions options = shellSession(30, 3, project.scratch.path());
  options.typedAhead = "ls -l";
  options.typedAfterAnswer = " cd";
  options.inputFromNull = GetParam();
  TerminalSession session(OBJRUB_PATH, {"sample"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.errors();
  EXPECT_EQ(session.unreadInput(), "ls -l cd");
  EXPECT_EQ(session.screen().rowText(3), "ls -l");
  EXPECT_EQ(session.screen().rowText(4), project.report[1])
      << session.screen().screenText();
  EXPECT_EQ(session.screen().rowText(30), "BOTTOM ROW");
  expectHandedBack(session);
}

INSTANTIATE_TEST_SUITE_P(Inputs, TypedKeys, ::testing::Values(false, true),
                         [](const auto& param) {
                           return std::string(param.param ? "InputFromNull"
                                                          : "InputOnTerminal");
                         });

// Read from the controlling terminal, the answer leaves no descriptor
// behind: with one descriptor beyond the standard streams the run still
// lists and rewrites its project, as with standard input on the terminal.
TEST(Screen, ControllingTerminalIsNotHeldAfterTheAnswer) {
#ifdef PWB_NO_DESCRIPTOR_LIMITS
  GTEST_SKIP() << "the tools' sanitizers need descriptors of their own";
#endif
  SampleProject project;
  SessionOptions options = shellSession(30, 3, project.scratch.path());
  options.inputFromNull = true;
  options.openFiles = 4;
  TerminalSession session(OBJRUB_PATH, {"sample"}, options);
  ASSERT_EQ(session.waitForExit(), 0) << session.screen().screenText();
  std::vector<std::string> expected = {"shell 1", "shell 2"};
  expected.insert(expected.end(), project.report.begin(), project.report.end());
  expected.emplace_back("");
  EXPECT_EQ(rowsOf(session.screen(), 1, static_cast<int>(expected.size())),
            expected)
      << session.screen().screenText();
  for (const auto& entry :
       std::filesystem::directory_iterator(project.reference.file("sample"))) {
    const std::string name = "sample/" + entry.path().filename().string();
    EXPECT_EQ(project.scratch.read(name), project.reference.read(name)) << name;
  }
  expectHandedBack(session);
}

// The emulated screen of the shared table's runs.
class EmulatedTestScreen final : public TestScreen {
 public:
  explicit EmulatedTestScreen(const ScreenRun& run)
      : session_(run.program, run.arguments, [&] {
          SessionOptions options;
          options.rows = run.rows;
          options.directory = run.directory;
          options.screenBefore = run.before;
          options.environment = run.environment;
          return options;
        }()) {}

  bool waitForText(const std::string& text) override {
    return session_.waitForText(text);
  }
  bool waitPastTheKeyPause() override {
    if (!session_.waitFor([&] { return !session_.inputIsCanonicalWithEcho(); }))
      return false;
    session_.pump(500ms);
    return true;
  }
  void press(Key key) override {
    switch (key) {
      case Key::up:
        session_.screen().pressUp();
        break;
      case Key::functionKey5:
        session_.screen().pressFunctionKey(5);
        break;
      case Key::letter:
        session_.screen().pressCharacter('q');
        break;
    }
  }
  int waitForExit() override { return session_.waitForExit(); }
  std::string errors() override { return session_.errors(); }

  std::string rowText(int row) override {
    return session_.screen().rowText(row);
  }
  Cell cell(int row, int column) override {
    const EmulatedScreen::Cell cell = session_.screen().cell(row, column);
    return {cell.character, cell.foreground, cell.background, cell.blink};
  }
  int cursorRow() override { return session_.screen().cursorRow(); }
  int cursorColumn() override { return session_.screen().cursorColumn(); }
  bool cursorVisible() override { return session_.screen().cursorVisible(); }
  // libvterm keeps its scrolling region to itself.
  std::optional<std::pair<int, int>> scrollRegion() override {
    return std::nullopt;
  }

  bool inputIsCanonicalWithEcho() override {
    return session_.inputIsCanonicalWithEcho();
  }
  std::string unreadInput() override { return session_.unreadInput(); }
  bool lineFeedScrollsWholeScreen() override {
    return session_.screen().lineFeedScrollsWholeScreen();
  }
  Cell typedAtTheCursor(char c) override {
    const int row = cursorRow();
    const int column = cursorColumn();
    session_.screen().feed(std::string(1, c));
    return cell(row, column);
  }

 private:
  TerminalSession session_;
};

const ScreenKind emulated{"Libvterm", [](const ScreenRun& run) {
                            return std::make_unique<EmulatedTestScreen>(run);
                          }};

INSTANTIATE_TEST_SUITE_P(OnLibvterm, BothScreens,
                         ::testing::Combine(::testing::Values(&emulated),
                                            ::testing::ValuesIn(screenCases())),
                         screenCaseName);

}  // namespace
}  // namespace pwb::testing
