#pragma once

#include <string>

#include "tests/expected_report.h"

namespace pwb::testing {

// What modset prints and the lines it looks for and writes, as the tests of
// its runs use them.
inline const std::string usage =
    "MODSET requires /1 or /0 switch  (C>modset /1 [path])\r\n";
inline const std::string updated = "UPDATED";
inline const std::string unchanged = "  n/c  ";

inline const std::string mak0 = "DEBUG = 0";
inline const std::string mak1 = "DEBUG = 1";
inline const std::string sts0 = "    build: macro DEBUG \"0\"";
inline const std::string sts1 = "    build: macro DEBUG \"1\"";

inline std::string makefile(const std::string& setting) {
  return crlfLines({"ORIGIN = PWB", setting, "PROJ = HELLO"});
}

inline std::string statusFile(const std::string& setting) {
  return crlfLines({"[shared-]", setting, "[edit-]"});
}

}  // namespace pwb::testing
