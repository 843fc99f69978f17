#pragma once

#include <optional>
#include <string_view>

#include "common/host/console_display.h"
#include "common/report/screen_destination.h"

namespace pwb {

// A console of character cells, as Windows has one: each change stored in
// its cells as it is made, one UTF-16 code unit a cell, so that names show
// as the system spells them. Nothing is held.
class ConsoleDestination final : public ScreenDestination {
 public:
  // `rows` is the console window's; the display is the console's own.
  ConsoleDestination(ConsoleDisplay& display, int rows, bool colour,
                     std::optional<CursorPlace> start);
  ~ConsoleDestination() override;

  std::size_t columns(std::string_view text) const override;
  void writeCharacters(std::string_view text) override;
  // Cells are stored as they change: nothing waits.
  void flush() override {}

 private:
  void beginScreen() override { display_.begin(); }
  void scrollWindow(std::uint8_t attribute) override {
    display_.scrollWindow(attribute);
  }
  void clearWholeScreen(std::uint8_t attribute) override {
    display_.clear(attribute);
  }
  void handBack() override { display_.finish(cursor()); }

  ConsoleDisplay& display_;
};

}  // namespace pwb
