#include <gtest/gtest.h>

#include "tests/windows/pseudo_console.h"

namespace pwb::testing {
namespace {

TEST(Console, Probe) {
  const ProbeResult result = runOnConsole(40, 80, 4, 1, {"scene", "layout"});
  EXPECT_EQ(result.exitCode, 0);
  for (int row = 1; row <= result.screen.rows; ++row)
    std::printf("%2d|%s|\n", row, result.screen.rowText(row).c_str());
  std::printf("cursor %d %d %d keys %d\n", result.screen.cursorRow,
              result.screen.cursorColumn, result.screen.cursorVisible,
              result.keysPressed);
}

}  // namespace
}  // namespace pwb::testing
