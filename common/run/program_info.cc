#include "common/run/program_info.h"

#include <string>

#include "common/files/project_files.h"
#include "common/host/console.h"
#include "common/run/version.h"

namespace pwb {

std::optional<int> answerInfoRequest(Console& console, const PathRules& rules,
                                     const ProgramInfo& info) {
  // As typed: a host that raises the tail's letters still knows --help.
  const std::string tail = typedCommandTail(console);
  std::string answer;
  if (tail == "--help" || tail == "-h" || tail == "/?") {
    answer = info.usage;
  } else if (tail == "--version") {
    answer = std::string(info.name) + " (" + std::string(packageName) + ") " +
             std::string(toolsVersion) + "\n";
  } else {
    return std::nullopt;
  }
  // This is text for the host's shell and its pagers, not the report,
  // whose CR LF line ends are part of what it is. A failed write is
  // ignored, as it is for the report.
  std::string text;
  for (const char c : answer) {
    if (c == '\n') {
      text += rules.textLineEnd;
    } else {
      text += c;
    }
  }
  console.addOutput(text);
  (void)console.flushOutput();
  return 0;
}

}  // namespace pwb
