/*
 * Formats a step's address in hex; an unlisted step reads 0000 after the colon.
 */
#include "common/run/run_steps.h"

#include <cstdio>

namespace pwb {

std::string locationText(const RunSteps& table, Step step) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", table.run & 0xFFFFu,
                table.addressOf(step) & 0xFFFFu);
  return text;
}

}  // namespace pwb
