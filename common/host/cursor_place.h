#pragma once

namespace pwb {

// A cell of a screen, counted from 1.
struct CursorPlace {
  int row = 1;
  int column = 1;

  friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

}  // namespace pwb
