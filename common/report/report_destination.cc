#include "common/report/report_destination.h"

#include "common/host/console.h"
#include "common/report/cursor_report.h"
#include "common/report/redirected_destination.h"
#include "common/report/screen_destination.h"

namespace pwb {

namespace {

// Below this the window (rows 1 to N-1) could not scroll on its own.
constexpr int fewestScreenRows = 3;

bool wantsColour(const Console& console) {
  const auto noColour = console.environment("NO_COLOR");
  return !noColour || noColour->empty();
}

}  // namespace

std::unique_ptr<ReportDestination> makeReportDestination(Console& console) {
  if (!console.isTerminal(Stream::output))
    return std::make_unique<RedirectedDestination>(console);
  const auto term = console.environment("TERM");
  if (term && *term == "dumb")
    return std::make_unique<RedirectedDestination>(console);
  int rows = 25;
  int columns = lineWidth;
  if (!console.terminalSize(rows, columns)) {
    rows = 25;
    columns = lineWidth;
  }
  if (columns < lineWidth || rows < fewestScreenRows)
    return std::make_unique<RedirectedDestination>(console);
  return std::make_unique<ScreenDestination>(
      console, rows, columns, wantsColour(console), askCursorPlace(console));
}

}  // namespace pwb
