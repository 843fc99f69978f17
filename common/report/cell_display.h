#pragma once

#include "common/report/screen_display.h"

namespace pwb {

class ConsoleScreen;

// A console of character cells: each change is stored in its cells as it
// is made, in the PC attribute itself. The console's cursor stays hidden
// where it was and is put at the writer's cursor when the console is
// handed back.
class CellDisplay final : public ScreenDisplay {
 public:
  // `rows` and `columns` are the console window's.
  CellDisplay(ConsoleScreen& screen, int rows, int columns);

  void begin() override;
  void showText(int row, int column, std::string_view cells,
                std::uint8_t attribute) override;
  void scrollWindow(std::uint8_t attribute) override;
  void clear(std::uint8_t attribute) override;
  void changed(CursorPlace cursor) override;
  void flush(CursorPlace cursor) override;
  void finish(CursorPlace cursor) override;

 private:
  ConsoleScreen& screen_;
  const int rows_;
  const int columns_;
  bool begun_ = false;
};

}  // namespace pwb
