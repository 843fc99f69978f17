#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pwb::testing {

// What a console of cells shows after a run: each cell's character and
// attribute, and its cursor; rows and columns count from 1.
struct ScreenImage {
  int rows = 0;
  int columns = 0;
  std::vector<std::string> text;  // one per row, every column
  std::vector<std::vector<std::uint8_t>> attributes;
  int cursorRow = 0;
  int cursorColumn = 0;
  bool cursorVisible = false;

  // A row's characters, blanks at its end left out.
  std::string rowText(int row) const {
    std::string line = text.at(static_cast<std::size_t>(row - 1));
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  std::uint8_t attribute(int row, int column) const {
    return attributes.at(static_cast<std::size_t>(row - 1))
        .at(static_cast<std::size_t>(column - 1));
  }
};

}  // namespace pwb::testing
