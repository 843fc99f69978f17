#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/terminal/emulated_screen.h"

namespace pwb::testing {

struct SessionOptions {
  int rows = 25;
  int columns = 80;
  std::string directory = ".";
  // Set for the program on top of TERM=xterm and PATH; NO_COLOR and the
  // like from the test's own environment are never passed on.
  std::map<std::string, std::string> environment;
  // A terminal that never answers the cursor position query.
  bool answersQueries = true;
  // Shown before the program starts, as a shell would leave the screen;
  // the cursor ends where these bytes leave it.
  std::string screenBefore;
  // Typed before the program starts, as keys typed ahead.
  std::string typedAhead;
  // Standard input from /dev/null, as from xargs or `< /dev/null`; the
  // terminal stays the program's controlling terminal and its output.
  bool inputFromNull = false;
  // Typed right behind the terminal's answer to the cursor position query,
  // arriving with it.
  std::string typedAfterAnswer;
  // RLIMIT_NOFILE for the program; no descriptor beyond the standard ones
  // is passed on.
  std::optional<int> openFiles;
};

// A program run on a pseudo-terminal whose other end is an emulated
// screen: everything it writes is shown there, and the screen answers and
// types as a real terminal would.
class TerminalSession {
 public:
  TerminalSession(const std::string& program,
                  const std::vector<std::string>& arguments,
                  const SessionOptions& options = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  EmulatedScreen& screen() { return screen_; }
  // Every byte the program wrote, as the screen received it.
  const std::string& written() const { return written_; }
  const std::string& errors() const { return errors_; }

  // Shows what the program writes until `done` holds; false on timeout.
  bool waitFor(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForText(const std::string& text);
  // Waits for the program to end; its exit code, or minus the signal that
  // ended it; -1000 on timeout.
  int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same, while nothing the program writes is read: a terminal that
  // has stopped taking output.
  int waitForExitUnread(std::chrono::milliseconds timeout);
  // Keeps showing output for a while without waiting for anything.
  void pump(std::chrono::milliseconds duration);
  void signal(int signalNumber) const;
  pid_t pid() const { return child_; }

  // The terminal's input mode as the program left it.
  bool inputIsCanonicalWithEcho() const;
  // Input still waiting for the next reader (the shell): typed ahead or
  // handed back by the program.
  std::string unreadInput() const;

 private:
  bool pumpOnce(int timeoutMs);
  void showEcho(const std::string& typed);
  // Whether the program ended in time, its output shown meanwhile or not.
  bool waitForEnd(std::chrono::milliseconds timeout, bool showing);
  int exitCode() const;

  EmulatedScreen screen_;
  bool answersQueries_;
  int master_ = -1;
  int slave_ = -1;
  int errorPipe_ = -1;
  pid_t child_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string written_;
  std::string errors_;
};

}  // namespace pwb::testing
