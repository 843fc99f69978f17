// The same runs on a second, independent terminal: tmux, read back with
// capture-pane and its own view of the cursor and the scrolling region.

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

namespace pwb::testing {
namespace {

using namespace std::chrono_literals;

// Makes one shell word of any text: the single quotes keep everything literal, and a quote inside
// closes the word, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text)
    result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// A tmux server of its own, on a socket in a scratch directory, with one
// 80 by 25 pane running a shell script.
class TmuxPane {
 public:
  // Returns as soon as the detached session exists, while the script is still running, so a test
  // has to wait for a row before it reads the screen. A tmux failure throws.
  explicit TmuxPane(const std::string& script) {
    // A status line would take one of the 25 rows, and the tests expect the scrolling region to
    // reach row 24, counted from 0.
    scratch_.write("tmux.conf", "set -g status off\n");
    // The closing sleep keeps the pane, and with it the screen, readable after the script is done.
    // NO_COLOR is cleared because the colour test would otherwise depend on the caller's
    // environment.
    scratch_.write("run.sh",
                   "unset NO_COLOR TMUX\n" + script + "\nexec sleep 60\n");
    // The script path is quoted twice because two shells read it: popen's shell strips the outer
    // quotes, and the shell that tmux starts for the pane strips the inner ones.
    tmux("-f " + quoted(scratch_.file("tmux.conf")) +
         " new-session -d -x 80 -y 25 -s pwb " +
         quoted("sh " + quoted(scratch_.file("run.sh"))));
  }
  // The server is stopped while its socket still exists, since scratch_ is destroyed only after
  // this body. A failing kill-server is swallowed, because an exception leaving a destructor would
  // end the whole test program.
  ~TmuxPane() {
    try {
      tmux("kill-server");
    } catch (const std::exception&) {
    }
  }

  const ScratchDirectory& scratch() const { return scratch_; }

  // The arguments reach the shell as they are, so callers quote whatever needs it. Error output is
  // merged into the result, which puts tmux's own message into the exception when the command
  // fails.
  std::string tmux(const std::string& arguments) {
    const std::string command = "tmux -S " + quoted(scratch_.file("socket")) +
                                " " + arguments + " 2>&1";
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

  // Expands a tmux format for the pane and drops the newline that display-message adds, so the
  // value can be compared or used as a path directly.
  std::string show(const std::string& format) {
    std::string value = tmux("display-message -p -t pwb " + quoted(format));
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

// Runs the program without a terminal and returns its report in the form a captured pane has: one
// string per line, without the CR LF and the trailing spaces. Text after the last CR LF is left
// out.
std::vector<std::string> redirectedLines(
    const std::string& program, const std::vector<std::string>& arguments) {
  ScratchDirectory reference;
  copySample(reference);
  const std::string output =
      runProgramIn(reference.path(), program, arguments).output;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    std::string line = output.substr(start, end - start);
    // For a line of spaces only, find_last_not_of returns npos, and adding 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

TEST(Tmux, ObjrubReportAndTheTerminalAfterIt) {
  const std::vector<std::string> report =
      redirectedLines(OBJRUB_PATH, {"sample"});
  ScratchDirectory work;
  copySample(work);
  // Afterwards the shell's lines must scroll the whole screen again.
  TmuxPane pane(
      "printf 'shell 1\\nshell 2\\n'\ncd " + quoted(work.path()) + "\n" +
      quoted(OBJRUB_PATH) +
      " sample\necho \"exit $?\"\n"
      "i=0; while [ $i -lt 20 ]; do echo \"after $i\"; i=$((i+1)); done");
  // This is the last line the script prints, so once it shows, the report and the scrolling after
  // it are complete.
  ASSERT_TRUE(pane.waitForRow("after 19"));
  std::vector<std::string> everything = {"shell 1", "shell 2"};
  everything.insert(everything.end(), report.begin(), report.end());
  everything.emplace_back("exit 0");
  for (int i = 0; i < 20; ++i)
    everything.push_back("after " + std::to_string(i));
  everything.emplace_back("");
  // The pane shows the last 25 lines, the final empty one being the cursor's row. Besides the
  // report there are 2 + 1 + 20 + 1 = 24 lines, so the report must have at least one for this
  // range to be valid.
  const std::vector<std::string> visible(everything.end() - 25,
                                         everything.end());
  EXPECT_EQ(pane.rows(), visible);
  EXPECT_EQ(
      pane.show("#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}"),
      "0,24,1");
}

TEST(Tmux, FailureKeyWaitInsideTheTextWindow) {
  TmuxPane pane("printf 'shell 1\\n'\n" + quoted(OBJRUB_PATH) +
                " C:\necho \"exit $?\"");
  ASSERT_TRUE(pane.waitForRow("Hit any key to return to system"));
  // During the run: rows 1 to 24 are the region, the cursor is hidden.
  EXPECT_EQ(
      pane.show("#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}"),
      "0,23,0");
  // Past the pause after raw input began, in which keys count as typed
  // ahead.
  ASSERT_TRUE(pane.waitForRawInput());
  std::this_thread::sleep_for(500ms);
  // An arrow key arrives as several bytes but must count as the one key press the program waits
  // for.
  pane.tmux("send-keys -t pwb Up");
  ASSERT_TRUE(pane.waitForRow("exit 255"));
  const std::vector<std::string> rows = pane.rows();
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[0], "shell 1");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "");
  // Only the 48 characters before the address are compared, so the address itself may vary.
  EXPECT_EQ(rows[3].substr(0, 48),
            "Error 68 occurred in module OBJRUB   at address ");
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[5], "Hit any key to return to system");
  // The failure in words, once the terminal is handed back.
  EXPECT_EQ(rows[6],
            "objrub: C:/: cannot reach: this system has no drives (error 68)");
  EXPECT_EQ(rows[7], "exit 255");
  EXPECT_EQ(
      pane.show("#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}"),
      "0,24,1");
}

TEST(Tmux, RunInTheBackgroundIsNotStopped) {
  ScratchDirectory work;
  copySample(work);
  // With job control on, the run is not in the terminal's foreground: it
  // must neither stop for the terminal's mode nor wait for an answer.
  TmuxPane pane("set -m\ncd " + quoted(work.path()) + "\n" +
                quoted(OBJRUB_PATH) + " sample &\nwait $!\necho \"exit $?\"");
  ASSERT_TRUE(pane.waitForRow("exit 0"));
  const std::vector<std::string> rows = pane.rows();
  // The rows are searched rather than indexed, so the test does not depend on where the background
  // output lands.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "OBJRUB 1.00 15-Nov-93"),
            rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "ok"), rows.end());
}

TEST(Tmux, ModsetModeWordInColour) {
  ScratchDirectory work;
  copySample(work);
  TmuxPane pane("printf 'shell 1\\nshell 2\\n'\ncd " + quoted(work.path()) +
                "\n" + quoted(MODSET_PATH) + " /0 sample\necho \"exit $?\"");
  ASSERT_TRUE(pane.waitForRow("exit 0"));
  // Only the capture with escapes shows colour: 92 is bright green and 39 the default foreground.
  // Row 0 is already the program's heading, so the two shell lines have left the screen by then.
  const std::vector<std::string> rows = pane.rows(true);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "MODSET 1.00 20-Jun-94");
  EXPECT_EQ(
      rows[2],
      "All \"sample/*.MAK/STS\" being set to \x1b[92mRELEASE\x1b[39m mode");
}

}  // namespace
}  // namespace pwb::testing
