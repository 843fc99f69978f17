#include "common/host/console_display.h"

namespace pwb {

std::uint8_t consoleCellAttribute(std::uint8_t attribute, std::uint8_t own) {
  constexpr std::uint8_t normalForeground = 0x07;
  constexpr std::uint8_t intensity = 0x08;
  const std::uint8_t foreground = attribute & 0x0F;
  const std::uint8_t background = attribute & 0x70;
  const std::uint8_t blink = attribute & 0x80;
  std::uint8_t shownForeground =
      foreground == normalForeground ? own & 0x0F : foreground;
  const std::uint8_t shownBackground =
      background == 0 ? own & 0xF0 : background;
  // A colour written on the console's own background, which the run did
  // not choose, must not vanish into it: light green on light green
  // becomes green.
  const std::uint8_t shownBackgroundColour = (shownBackground | blink) >> 4;
  if (background == 0 && foreground != normalForeground &&
      shownForeground == shownBackgroundColour)
    shownForeground ^= intensity;
  return static_cast<std::uint8_t>(shownBackground | blink | shownForeground);
}

}  // namespace pwb
