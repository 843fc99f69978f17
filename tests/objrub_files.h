#pragma once

#include <string>

namespace pwb::testing {

// The line objrub looks for and the one it writes in its place, each with
// the CR LF that ends it, as the tests of its runs write and read them.
inline const std::string markerLine = "#$(OBJS)\r\n";
inline const std::string blankLine = "        \r\n";

}  // namespace pwb::testing
