/*
 * Picks the report's destination: the screen when standard output is a terminal that is not "dumb"
 * and is large enough, otherwise the redirected form.
 */
#include "common/report_destination.h"

#include "common/cursor_report.h"
#include "common/host.h"
#include "common/redirected_destination.h"
#include "common/report_writer.h"
#include "common/screen_destination.h"

namespace pwb {

namespace {

// Below this the window (rows 1 to N-1) could not scroll on its own.
constexpr int fewestScreenRows = 3;

// An empty NO_COLOR counts as unset; any other value, even "0", turns colour off.
bool wantsColour(const Host& host) {
  const auto noColour = host.environment("NO_COLOR");
  return !noColour || noColour->empty();
}

}  // namespace

std::unique_ptr<ReportDestination> makeReportDestination(Host& host) {
  if (!host.isTerminal(Stream::output))
    return std::make_unique<RedirectedDestination>(host);
  const auto term = host.environment("TERM");
  if (term && *term == "dumb")
    return std::make_unique<RedirectedDestination>(host);
  int rows = 25;
  int columns = lineWidth;
  // Both are set again on failure, whatever the call left in them; 25 rows pass the check below,
  // so an unknown size still gets the screen.
  if (!host.terminalSize(rows, columns)) {
    rows = 25;
    columns = lineWidth;
  }
  // Three rows leave a window of two, the least accepted.
  if (columns < lineWidth || rows < fewestScreenRows)
    return std::make_unique<RedirectedDestination>(host);
  return std::make_unique<ScreenDestination>(
      host, rows, columns, wantsColour(host), askCursorPlace(host));
}

}  // namespace pwb
