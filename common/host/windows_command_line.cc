#include "common/host/windows_command_line.h"

namespace pwb {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string windowsCommandTail(std::string_view commandLine) {
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine.front() == '"') {
    const std::size_t closing = commandLine.find('"', 1);
    at = closing == std::string_view::npos ? commandLine.size() : closing + 1;
  } else {
    while (at < commandLine.size() && !isBlank(commandLine[at])) ++at;
  }
  while (at < commandLine.size() && isBlank(commandLine[at])) ++at;
  std::string tail;
  for (const char c : commandLine.substr(at))
    if (c != '"') tail += c;
  // cmd leaves a blank before a redirection, and no Windows name ends in
  // one.
  while (!tail.empty() && isBlank(tail.back())) tail.pop_back();
  return tail;
}

}  // namespace pwb
