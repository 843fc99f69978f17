/*
 * Builds a cell's colours by choosing the foreground and background halves independently, then
 * joining them.
 */
#include "common/host/console_display.h"

namespace pwb {

std::uint8_t consoleCellAttribute(std::uint8_t attribute, std::uint8_t own) {
  constexpr std::uint8_t normalForeground = 0x07;
  const std::uint8_t foreground = attribute & 0x0F;
  const std::uint8_t background = attribute & 0x70;
  const std::uint8_t blink = attribute & 0x80;
  const std::uint8_t shownForeground =
      foreground == normalForeground ? own & 0x0F : foreground;
  const std::uint8_t shownBackground =
      background == 0 ? own & 0xF0 : background;
  // With `own` 1Eh, attribute 87h gives 10h | 80h | 0Eh = 9Eh.
  return static_cast<std::uint8_t>(shownBackground | blink | shownForeground);
}

}  // namespace pwb
