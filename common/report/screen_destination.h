#pragma once

#include <memory>
#include <optional>

#include "common/host/screen_display.h"
#include "common/report/report_destination.h"

namespace pwb {

// The display shown as the 80-column console: rows 1 to N-1 are the text
// window, row N is never written or scrolled. The writer's cursor lives
// here, with the pending wrap and the window's scrolling; the display (a
// terminal, or a console's cells) only shows the changes.
class ScreenDestination final : public ReportDestination {
 public:
  // `rows` is the display's; `colour` false shows every attribute as
  // normal text. Without a `start` the cursor is taken to be at column 1
  // of the bottom row. The display is one of the console's own.
  ScreenDestination(ScreenDisplay& display, int rows, bool colour,
                    std::optional<CursorPlace> start);
  // The same on a display that lives as long as the destination.
  ScreenDestination(std::unique_ptr<ScreenDisplay> display, int rows,
                    bool colour, std::optional<CursorPlace> start);
  ~ScreenDestination() override;

  int position() const override;
  std::size_t columns(std::string_view text) const override;
  void writeCharacters(std::string_view text) override;
  void newLine() override;
  void setAttribute(std::uint8_t attribute) override;
  void clearScreen() override;
  void writePlain(std::string_view text) override;
  void flush() override;
  void finish() override;

 private:
  void writeBytes(std::string_view text);
  void writeCellCharacters(std::string_view text);
  void prepareDisplay();
  void moveToNextRow();
  std::uint8_t shownAttribute() const;
  CursorPlace cursor() const { return {row_, column_}; }

  ScreenDisplay& display_;
  std::unique_ptr<ScreenDisplay> ownedDisplay_;
  const int rows_;
  const bool colour_;
  const CellText cellText_;
  int row_ = 1;
  // 1 to 81; 81 is the pending wrap.
  int column_ = 1;
  std::uint8_t attribute_ = 0x07;
  bool prepared_ = false;
  bool scrollAtFirstChange_ = false;
  bool finished_ = false;
};

}  // namespace pwb
