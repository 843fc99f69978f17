#pragma once

#include <optional>
#include <string_view>

#include "common/host/path_rules.h"

namespace pwb {

class Console;

// What a program says about itself when it is asked instead of run.
struct ProgramInfo {
  std::string_view name;   // the installed name, as typed
  std::string_view usage;  // the help text, LF line ends, ending in LF
};

// When the whole command tail is "--help", "-h" or "/?", writes the help
// text, and when it is "--version", the name and version, each line ended
// the host's way; either way the answer is 0, the exit code. Any other
// tail gives nothing: the program runs, and nothing of its run has
// happened yet.
std::optional<int> answerInfoRequest(Console& console, const PathRules& rules,
                                     const ProgramInfo& info);

}  // namespace pwb
