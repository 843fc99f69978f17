#include "common/program_info.h"

#include <string>

#include "common/host.h"
#include "common/project_files.h"
#include "common/version.h"

namespace pwb {

std::optional<int> answerInfoRequest(Host& host, const ProgramInfo& info) {
  const std::string tail = commandTail(host);
  std::string answer;
  if (tail == "--help" || tail == "-h" || tail == "/?") {
    answer = info.usage;
  } else if (tail == "--version") {
    answer = std::string(info.name) + " (" + std::string(packageName) + ") " +
             std::string(toolsVersion) + "\n";
  } else {
    return std::nullopt;
  }
  // Plain LF: this is text for a POSIX shell and its pagers, not the
  // report, whose CR LF line ends are part of what it is. A failed write
  // is ignored, as it is for the report.
  host.addOutput(answer);
  (void)host.flushOutput();
  return 0;
}

}  // namespace pwb
