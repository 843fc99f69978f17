/*
 * Chooses where the report goes, from what the console says about standard output. A console of
 * cells is tried before a terminal, and a refused candidate gives way to the redirected byte
 * stream, so the caller gets a destination either way. Screen destinations need a window that
 * passes the shared size check.
 */
#include "common/report/report_destination.h"

#include "common/host/console.h"
#include "common/host/console_display.h"
#include "common/host/terminal.h"
#include "common/report/console_destination.h"
#include "common/report/cursor_report.h"
#include "common/report/redirected_destination.h"
#include "common/report/terminal_destination.h"

namespace pwb {

namespace {

// Below this the window (rows 1 to N-1) could not scroll on its own.
constexpr int fewestScreenRows = 3;

// NO_COLOR counts only when it holds text; set but empty, it leaves colour on.
bool wantsColour(const Console& console) {
  const auto noColour = console.environment("NO_COLOR");
  return !noColour || noColour->empty();
}

bool fitsTheLayout(int rows, int columns) {
  return columns >= lineWidth && rows >= fewestScreenRows;
}

// A console of cells is the display itself: its size and cursor are read
// from it, and no terminal type is asked for.
std::unique_ptr<ReportDestination> consoleDestination(Console& console,
                                                      ConsoleDisplay& display) {
  int rows = 0;
  int columns = 0;
  if (!display.size(rows, columns) || !fitsTheLayout(rows, columns))
    return std::make_unique<RedirectedDestination>(console);
  return std::make_unique<ConsoleDestination>(
      display, rows, wantsColour(console), display.cursor());
}

}  // namespace

std::unique_ptr<ReportDestination> makeReportDestination(Console& console) {
  if (!console.isTerminal(Stream::output))
    return std::make_unique<RedirectedDestination>(console);
  if (ConsoleDisplay* display = console.display())
    return consoleDestination(console, *display);
  const auto term = console.environment("TERM");
  // An unset TERM passes; only the exact text "dumb" is refused.
  if (term && *term == "dumb")
    return std::make_unique<RedirectedDestination>(console);
  Terminal* terminal = console.terminal();
  if (!terminal) return std::make_unique<RedirectedDestination>(console);
  int rows = 25;
  int columns = lineWidth;
  // Both defaults are put back, so nothing a failed query stored counts; 25 by 80 then passes the
  // size check.
  if (!terminal->size(rows, columns)) {
    rows = 25;
    columns = lineWidth;
  }
  if (!fitsTheLayout(rows, columns))
    return std::make_unique<RedirectedDestination>(console);
  // The cursor query writes an escape sequence and reads input, so it waits until the terminal is
  // accepted.
  return std::make_unique<TerminalDestination>(
      console, *terminal, rows, columns, wantsColour(console),
      askCursorPlace(console, *terminal));
}

}  // namespace pwb
