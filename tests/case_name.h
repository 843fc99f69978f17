#pragma once

// Names the cases of a parameterized test whose parameter is no case with
// a name of its own, so that the test list, ctest and a failure say which
// case ran rather than an index: a number as it stands, or the letters and
// digits of a text.
//
//   INSTANTIATE_TEST_SUITE_P(Widths, SomeTest, ::testing::Values(80, 132),
//                            testing::CaseName());

#include <gtest/gtest.h>

#include <cctype>
#include <concepts>
#include <string>
#include <string_view>

namespace pwb::testing {

// Test names may hold letters, digits and '_' only.
inline std::string caseName(std::string_view text) {
  std::string name;
  for (const char c : text)
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

template <std::integral Number>
std::string caseName(Number number) {
  return std::to_string(number);
}

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return caseName(info.param);
  }
};

}  // namespace pwb::testing
