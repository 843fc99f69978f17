#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/host/cursor_place.h"
#include "common/report/report_destination.h"

namespace pwb {

// A screen shown as the 80-column console: rows 1 to N-1 are the text
// window, row N is never written or scrolled. The writer's cursor lives
// here, with the pending wrap and the window's scrolling; a terminal or a
// console of cells, each a destination of its own built on this, puts the
// characters on its screen and takes the steps below as its screen takes
// them. A screen destination's destructor calls finish().
class ScreenDestination : public ReportDestination {
 public:
  int position() const final { return column_ - 1; }
  void newLine() final;
  void setAttribute(std::uint8_t attribute) final;
  void clearScreen() final;
  void writePlain(std::string_view text) final;
  void finish() final;

 protected:
  // `rows` is the screen's; `colour` false shows every attribute as
  // normal text. Without a `start` the cursor is taken to be at column 1
  // of the bottom row.
  ScreenDestination(int rows, bool colour, std::optional<CursorPlace> start);

  // Before the run's first change: the screen's cursor hidden, the text
  // window set up.
  virtual void beginScreen() = 0;
  // The text window up one row, its new last row blank in `attribute`.
  virtual void scrollWindow(std::uint8_t attribute) = 0;
  // The whole screen blank in `attribute`.
  virtual void clearWholeScreen(std::uint8_t attribute) = 0;
  // After each change, with the writer's cursor where it then stands: a
  // screen that holds what it shows may send it on.
  virtual void changed() {}
  // The last step: what is shown reaches the screen and, once begun, the
  // screen is handed back with its cursor at the writer's and shown.
  virtual void handBack() = 0;

  // For writing characters: the screen set up before the first change,
  // the cursor at the next row's start (scrolling the window on its last
  // row), the cells left on the cursor's row, the cursor moved on.
  void prepare();
  void moveToNextRow();
  bool atPendingWrap() const { return column_ == pendingWrapColumn; }
  int cellsLeftOnRow() const { return pendingWrapColumn - column_; }
  void advance(int cells) { column_ += cells; }
  // Column 81 is the pending wrap.
  CursorPlace cursor() const { return {row_, column_}; }
  std::uint8_t shownAttribute() const;

 private:
  static constexpr int pendingWrapColumn = lineWidth + 1;

  const int rows_;
  const bool colour_;
  int row_ = 1;
  int column_ = 1;
  std::uint8_t attribute_ = 0x07;
  bool prepared_ = false;
  bool scrollAtFirstChange_ = false;
  bool finished_ = false;
};

}  // namespace pwb
