#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/utf16_text.h"

namespace pwb::testing {

// What a console of cells shows after a run: each cell's character and
// attribute, and its cursor; rows and columns count from 1. A cell holds
// one UTF-16 code unit, as a console of wide-character cells does.
struct ScreenImage {
  int rows = 0;
  int columns = 0;
  std::vector<std::u16string> cells;  // one per row, every column
  std::vector<std::vector<std::uint8_t>> attributes;
  int cursorRow = 0;
  int cursorColumn = 0;
  bool cursorVisible = false;

  // A row's cells, blanks at its end left out.
  std::u16string rowCells(int row) const {
    std::u16string line = cells.at(static_cast<std::size_t>(row - 1));
    line.erase(line.find_last_not_of(u' ') + 1);
    return line;
  }
  // The same as UTF-8 text.
  std::string rowText(int row) const { return utf8Of(rowCells(row)); }
  std::uint8_t attribute(int row, int column) const {
    return attributes.at(static_cast<std::size_t>(row - 1))
        .at(static_cast<std::size_t>(column - 1));
  }
};

}  // namespace pwb::testing
