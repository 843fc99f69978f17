/*
 * Bisects the address space limit twice, running the program on a small project at each trial
 * limit: first for the lowest at which it starts, then for the lowest at which it exits with 0.
 */
#include "tests/surroundings/memory_limits.h"

#include <sys/wait.h>

#include <filesystem>

#include "tests/program_runner.h"
#include "tests/surroundings/child_run.h"
#include "tests/surroundings/conditions.h"
#include "tests/surroundings/project.h"

namespace pwb::testing::surroundings {

namespace {

constexpr std::int64_t pageSize = 4096;
constexpr int notStarted = 127;

}  // namespace

AddressSpaceBand findAddressSpaceBand(const std::string& program,
                                      const ToolCall& call) {
  const ScratchDirectory scratch;
  const std::string room = scratch.file("room");
  std::filesystem::create_directories(room);
  const auto lowest = [&](bool whole) -> std::optional<std::int64_t> {
    std::int64_t low = std::int64_t{1} << 20;
    std::int64_t high = std::int64_t{1} << 30;
    const auto passes = [&](std::int64_t limit) {
      const std::string root = scratch.file("root");
      // An earlier trial may have rewritten the makefile, so each starts from a new tree.
      std::filesystem::remove_all(root);
      std::filesystem::create_directories(inDirectory(root, "proj"));
      Project project;
      project.files["A.MAK"] = "#$(OBJS)\r\nDEBUG = 0\r\n";
      layOut(project, inDirectory(root, "proj"));
      Surroundings s = plainSurroundings();
      s.addressSpace = limit;
      const int status =
          runInSurroundings(placeOf(program, call, root, room), s).waitStatus;
      if (whole) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      // Death by a signal counts as started.
      return !WIFEXITED(status) || WEXITSTATUS(status) != notStarted;
    };
    // The loop needs a passing upper end; the lower end is assumed to fail and never run.
    if (!passes(high)) return std::nullopt;
    while (high - low > pageSize) {
      // Both ends are page multiples, here at least two pages apart, so rounding down still lands
      // above low.
      const std::int64_t middle = (low + high) / 2 / pageSize * pageSize;
      (passes(middle) ? high : low) = middle;
    }
    return high;
  };
  return {lowest(false), lowest(true)};
}

}  // namespace pwb::testing::surroundings
