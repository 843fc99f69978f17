#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/host/console_display.h"
#include "tests/screen_image.h"

namespace pwb::testing {

// A console of character cells in memory, as a console's own display: what
// is stored where, in which attribute, and how. Its cells start blank in
// the console's own attribute, which plain text is then stored in.
class FakeConsoleDisplay final : public ConsoleDisplay {
 public:
  // One UTF-16 code unit, as a console of wide-character cells holds it.
  struct Cell {
    char16_t character = u' ';
    std::uint8_t attribute = 0x07;
  };

  FakeConsoleDisplay(int rows, int columns, std::uint8_t ownAttribute = 0x07);

  // Setting up: text on a row from column 1, and the console's cursor.
  void putText(int row, const std::string& text);
  void setCursor(int row, int column);
  // A console that cannot say its size or its cursor.
  void setUnknownSize() { sizeKnown_ = false; }
  void setUnknownCursor() { cursorKnown_ = false; }

  // Reading back.
  ScreenImage image() const;
  int cellWrites() const { return cellWrites_; }
  // Calls that changed cells or the cursor, before the cursor was hidden.
  int changesWhileCursorShown() const { return changesWhileCursorShown_; }

  // ConsoleDisplay.
  bool size(int& rows, int& columns) override;
  std::optional<CursorPlace> cursor() override;
  void begin() override;
  void showText(int row, int column, std::string_view cells,
                std::uint8_t attribute) override;
  void scrollWindow(std::uint8_t attribute) override;
  void clear(std::uint8_t attribute) override;
  void finish(CursorPlace cursor) override;

 private:
  Cell& at(int row, int column);
  const Cell& cell(int row, int column) const;
  void noteChange();

  int rows_;
  int columns_;
  std::uint8_t ownAttribute_;
  std::vector<Cell> cells_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorVisible_ = true;
  bool sizeKnown_ = true;
  bool cursorKnown_ = true;
  bool begun_ = false;
  int cellWrites_ = 0;
  int changesWhileCursorShown_ = 0;
};

}  // namespace pwb::testing
