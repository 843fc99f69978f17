#pragma once

#include <string>
#include <string_view>

namespace pwb {

// The command tail of a Windows command line, as typed: what follows the
// program's own name (up to its closing quote where it starts with one,
// else up to the first blank) and the blanks after it, every double quote
// removed and the blanks at its end dropped. A backslash is always itself,
// as DOS had no escape character: "C:\My Projects\" names that directory,
// where the system's argument splitting would read \" as a quote.
std::string windowsCommandTail(std::string_view commandLine);

}  // namespace pwb
