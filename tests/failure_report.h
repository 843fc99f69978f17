#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "tests/expected_report.h"

namespace pwb::testing {

// Checks that `output` is `before` followed by the failure report of
// `program` for error `number`. The location names a source line and so is
// not pinned, only its form: four upper-case hex digits, a colon, four more;
// `sourceFile`, when given, pins the first four.
inline void expectFailureReport(const std::string& output,
                                const std::string& before, int number,
                                std::string_view program,
                                std::string_view sourceFile = "") {
  const std::string start = failureLineStart(number, std::string(program));
  ASSERT_EQ(output.rfind(before + start, 0), 0u) << output;
  const std::string rest = output.substr(before.size() + start.size());
  ASSERT_EQ(rest.size(), 11u) << output;
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(rest[i])) &&
                !std::islower(static_cast<unsigned char>(rest[i])))
        << rest;
  EXPECT_EQ(rest[4], ':');
  if (!sourceFile.empty()) {
    EXPECT_EQ(rest.substr(0, 4), sourceFile) << rest;
  }
  EXPECT_EQ(rest.substr(9), "\r\n");
}

}  // namespace pwb::testing
