#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/host/failure_handler.h"

namespace pwb {

// One step of a run that can fail: the second half of the address its
// failure report gives it, and what the step does, in the words the
// manuals list it by.
struct StepAddress {
  Step step;
  std::uint16_t address;
  std::string_view words;
};

// A program's failing steps, declared once by the program itself: the name
// its failure report shows, the first half of its addresses, and each step
// it can fail at. An address, once given to a step, stays that step's in
// every version, so that the manuals can list them.
struct RunSteps {
  std::string_view programName;  // "OBJRUB", as the report shows it
  std::uint16_t run;
  std::array<StepAddress, stepCount> steps;
  // How many of `steps` the program has; a step it never comes to is left
  // out.
  std::size_t count;

  // The step's address; 0 for a step the program does not list.
  std::uint16_t addressOf(Step step) const {
    for (std::size_t i = 0; i < count; ++i)
      if (steps[i].step == step) return steps[i].address;
    return 0;
  }
};

// Whether every step of the table is listed once and every address given
// once: checked where a program declares its table.
constexpr bool listsEachStepOnce(const RunSteps& table) {
  for (std::size_t i = 0; i < table.count; ++i)
    for (std::size_t j = i + 1; j < table.count; ++j)
      if (table.steps[i].step == table.steps[j].step ||
          table.steps[i].address == table.steps[j].address)
        return false;
  return true;
}

// Four upper-case hex digits naming the run, a colon, four naming the step.
std::string locationText(const RunSteps& table, Step step);

}  // namespace pwb
