// The shared table's runs on a second, independent terminal: tmux, read
// back with capture-pane and its own view of the cursor and the scrolling
// region; and what only a shell on a real terminal can show.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner.h"
#include "tests/terminal/screen_cases.h"

namespace pwb::testing {
namespace {

using namespace std::chrono_literals;

std::string shellQuoted(const std::string& text) {
  std::string result = "'";
  for (char c : text)
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// A tmux server of its own, on a socket in a scratch directory, with one
// pane of 80 columns by `rows` running a shell script.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& script, int rows = 25) {
    scratch_.write("tmux.conf", "set -g status off\n");
    scratch_.write("run.sh",
                   "unset NO_COLOR TMUX\n" + script + "\nexec sleep 60\n");
    tmux("-f " + shellQuoted(scratch_.file("tmux.conf")) +
         " new-session -d -x 80 -y " + std::to_string(rows) + " -s pwb " +
         shellQuoted("sh " + shellQuoted(scratch_.file("run.sh"))));
  }
  ~TmuxPane() {
    try {
      tmux("kill-server");
    } catch (const std::exception&) {
    }
  }

  const ScratchDirectory& scratch() const { return scratch_; }

  std::string tmux(const std::string& arguments) {
    const std::string command = "tmux -S " +
                                shellQuoted(scratch_.file("socket")) + " " +
                                arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run tmux");
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      output.append(buffer, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("tmux failed: " + output);
    return output;
  }

  // The pane's rows; with escapes, the attributes as tmux holds them.
  std::vector<std::string> rows(bool escapes = false) {
    const std::string text = tmux(std::string("capture-pane -p ") +
                                  (escapes ? "-e " : "") + "-t pwb");
    std::vector<std::string> result;
    // Each newline ends a row, so "a\n\nb\n" gives "a", "" and "b", with no extra empty row for
    // the final newline.
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      result.push_back(text.substr(start, end - start));
    return result;
  }

  std::string show(const std::string& format) {
    std::string value =
        tmux("display-message -p -t pwb " + shellQuoted(format));
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  bool waitForRawInput() {
    // Terminal modes belong to the device, not to a descriptor, so opening the pane's tty here
    // shows what the program inside has set. O_NOCTTY keeps it from becoming the test's
    // controlling terminal.
    const int tty = ::open(show("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY);
    if (tty < 0) return false;
    bool raw = false;
    // Canonical mode being off is what counts as raw. The sleeps add up to 500 times 20 ms, or 10
    // s, before this gives up.
    for (int tries = 0; tries < 500 && !raw; ++tries) {
      struct termios mode;
      raw = ::tcgetattr(tty, &mode) == 0 && !(mode.c_lflag & ICANON);
      if (!raw) std::this_thread::sleep_for(20ms);
    }
    ::close(tty);
    return raw;
  }

  // The whole row must match, not just part of it. The screen is only sampled about every 20 ms,
  // so wait for text that stays visible; a row that scrolls away between two samples is missed.
  bool waitForRow(const std::string& text) {
    for (int tries = 0; tries < 500; ++tries) {
      for (const std::string& row : rows())
        if (row == text) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  ScratchDirectory scratch_;
};

// Gives a run its own copy of the sample, so files it rewrites do not affect another run or the
// source directory.
void copySample(const ScratchDirectory& scratch) {
  std::filesystem::create_directories(scratch.file("sample"));
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLE_DIR))
    scratch.write("sample/" + entry.path().filename().string(),
                  readWholeFile(entry.path().string()));
}

// The numbers of one SGR sequence's parameters: "92;1" gives 92 and 1, an
// empty one 0.
std::vector<int> sgrCodes(const std::string& parameters) {
  std::vector<int> codes;
  std::size_t start = 0;
  do {
    const std::size_t semicolon = parameters.find(';', start);
    const std::string code = parameters.substr(start, semicolon - start);
    codes.push_back(code.empty() ? 0 : std::stoi(code));
    start = semicolon == std::string::npos ? semicolon : semicolon + 1;
  } while (start != std::string::npos);
  return codes;
}

// What an SGR sequence does to the attributes of the cells after it.
void applySgr(const std::vector<int>& codes, TestScreen::Cell& now) {
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const int code = codes[k];
    if (code == 0) {
      now = TestScreen::Cell{};
    } else if (code == 5 || code == 25) {
      now.blink = code == 5;
    } else if (code >= 30 && code <= 37) {
      now.foreground = code - 30;
    } else if (code >= 90 && code <= 97) {
      now.foreground = 8 + code - 90;
    } else if (code == 39) {
      now.foreground = TestScreen::defaultColour;
    } else if (code >= 40 && code <= 47) {
      now.background = code - 40;
    } else if (code >= 100 && code <= 107) {
      now.background = 8 + code - 100;
    } else if (code == 49) {
      now.background = TestScreen::defaultColour;
    } else if ((code == 38 || code == 48) && k + 2 < codes.size() &&
               codes[k + 1] == 5) {
      (code == 38 ? now.foreground : now.background) = codes[k + 2];
      k += 2;
    }
  }
}

// One row of capture-pane -e: its characters with the attributes its SGR
// sequences give them, from the terminal's defaults at the row's start.
std::vector<TestScreen::Cell> cellsOf(const std::string& row) {
  std::vector<TestScreen::Cell> cells;
  TestScreen::Cell now;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] != '\x1b') {
      now.character = row[i];
      cells.push_back(now);
      continue;
    }
    const std::size_t end = row.find_first_not_of("[0123456789;:", i + 1);
    if (end == std::string::npos) break;
    if (row[i + 1] == '[' && row[end] == 'm')
      applySgr(sgrCodes(row.substr(i + 2, end - i - 2)), now);
    i = end;
  }
  return cells;
}

// The shared table's runs in a tmux pane: the shell's screen drawn first,
// the program's standard error to a file, and its exit code once it ends;
// the pane then waits, the terminal as the program left it.
class TmuxTestScreen final : public TestScreen {
 public:
  explicit TmuxTestScreen(const ScreenRun& run)
      : pane_(script(run), run.rows), rows_(run.rows) {}

  bool waitForText(const std::string& text) override {
    return pane_.waitForRow(text);
  }
  bool waitPastTheKeyPause() override {
    if (!pane_.waitForRawInput()) return false;
    std::this_thread::sleep_for(500ms);
    return true;
  }
  void press(Key key) override {
    pane_.tmux(std::string("send-keys -t pwb ") + (key == Key::up ? "Up"
                                                   : key == Key::functionKey5
                                                       ? "F5"
                                                       : "q"));
  }
  int waitForExit() override {
    cells_.clear();
    const std::string exit = pane_.scratch().file("exit");
    for (int tries = 0; tries < 500; ++tries) {
      if (std::filesystem::exists(exit)) return std::stoi(readWholeFile(exit));
      std::this_thread::sleep_for(20ms);
    }
    return -1000;
  }
  std::string errors() override {
    return readWholeFile(pane_.scratch().file("errors"));
  }

  std::string rowText(int row) override {
    const std::vector<std::string> rows = pane_.rows();
    if (row < 1 || row > static_cast<int>(rows.size())) return "";
    std::string text = rows[static_cast<std::size_t>(row - 1)];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // Once the run has ended the screen stands still until a key is typed:
  // one capture serves every cell.
  Cell cell(int row, int column) override {
    if (cells_.empty())
      for (const std::string& text : pane_.rows(true))
        cells_.push_back(cellsOf(text));
    if (row < 1 || row > static_cast<int>(cells_.size())) return {};
    const std::vector<Cell>& cells = cells_[static_cast<std::size_t>(row - 1)];
    if (column < 1 || column > static_cast<int>(cells.size())) return {};
    return cells[static_cast<std::size_t>(column - 1)];
  }
  int cursorRow() override { return std::stoi(pane_.show("#{cursor_y}")) + 1; }
  int cursorColumn() override {
    return std::stoi(pane_.show("#{cursor_x}")) + 1;
  }
  bool cursorVisible() override { return pane_.show("#{cursor_flag}") == "1"; }
  std::optional<std::pair<int, int>> scrollRegion() override {
    return std::pair(std::stoi(pane_.show("#{scroll_region_upper}")) + 1,
                     std::stoi(pane_.show("#{scroll_region_lower}")) + 1);
  }

  bool inputIsCanonicalWithEcho() override {
    const int tty = openTerminal();
    struct termios mode;
    const bool canonical = tty >= 0 && ::tcgetattr(tty, &mode) == 0 &&
                           (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
    if (tty >= 0) ::close(tty);
    return canonical;
  }
  std::string unreadInput() override {
    const int tty = openTerminal();
    if (tty < 0) return "no terminal";
    struct termios mode;
    std::string input;
    if (::tcgetattr(tty, &mode) == 0) {
      const struct termios saved = mode;
      // A line still being typed is readable only outside line editing.
      mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      mode.c_cc[VMIN] = 0;
      mode.c_cc[VTIME] = 0;
      ::tcsetattr(tty, TCSANOW, &mode);
      char buffer[256];
      for (ssize_t n; (n = ::read(tty, buffer, sizeof buffer)) > 0;)
        input.append(buffer, static_cast<std::size_t>(n));
      ::tcsetattr(tty, TCSANOW, &saved);
    }
    ::close(tty);
    return input;
  }
  bool lineFeedScrollsWholeScreen() override {
    return scrollRegion() == std::pair(1, rows_);
  }
  Cell typedAtTheCursor(char c) override {
    const int row = cursorRow();
    const int column = cursorColumn();
    // Typed, and shown by the terminal's own echo.
    pane_.tmux("send-keys -t pwb -l " + shellQuoted(std::string(1, c)));
    for (int tries = 0; tries < 500; ++tries) {
      cells_.clear();
      const Cell typed = cell(row, column);
      if (typed.character == c) return typed;
      std::this_thread::sleep_for(20ms);
    }
    cells_.clear();
    return cell(row, column);
  }

 private:
  static std::string script(const ScreenRun& run) {
    std::string command = "cd " + shellQuoted(run.directory) + "\n";
    for (const auto& [name, value] : run.environment)
      command += name + "=" + shellQuoted(value) + " ";
    command += shellQuoted(run.program);
    for (const std::string& argument : run.arguments)
      command += " " + shellQuoted(argument);
    // The escapes are printf's to make: a script holds no raw bytes.
    std::string before;
    for (const char c : run.before) {
      if (c == '\x1b') {
        before += "\\033";
      } else if (c == '%') {
        before += "%%";
      } else if (c == '\\') {
        before += "\\\\";
      } else {
        before += c;
      }
    }
    return "dir=$(dirname \"$0\")\nprintf " + shellQuoted(before) + "\n" +
           command +
           " 2>\"$dir/errors\"\necho $? > \"$dir/exit.part\"\n"
           "mv \"$dir/exit.part\" \"$dir/exit\"";
  }

  int openTerminal() {
    return ::open(pane_.show("#{pane_tty}").c_str(), O_RDWR | O_NOCTTY);
  }

  TmuxPane pane_;
  int rows_;
  std::vector<std::vector<Cell>> cells_;
};

const ScreenKind tmux{"Tmux", [](const ScreenRun& run) {
                        return std::make_unique<TmuxTestScreen>(run);
                      }};

INSTANTIATE_TEST_SUITE_P(OnTmux, BothScreens,
                         ::testing::Combine(::testing::Values(&tmux),
                                            ::testing::ValuesIn(screenCases())),
                         screenCaseName);

TEST(Tmux, RunInTheBackgroundIsNotStopped) {
  ScratchDirectory work;
  copySample(work);
  // With job control on, the run is not in the terminal's foreground: it
  // must neither stop for the terminal's mode nor wait for an answer.
  TmuxPane pane("set -m\ncd " + shellQuoted(work.path()) + "\n" +
                shellQuoted(OBJRUB_PATH) +
                " sample &\nwait $!\necho \"exit $?\"");
  ASSERT_TRUE(pane.waitForRow("exit 0"));
  const std::vector<std::string> rows = pane.rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "OBJRUB 1.00 15-Nov-93"),
            rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "ok"), rows.end());
}

}  // namespace
}  // namespace pwb::testing
