#pragma once

#include <string_view>

namespace pwb {

// A terminal on standard output that is a byte stream taking escape
// sequences, as every POSIX terminal is.
class Terminal {
 public:
  // Rows and columns, when it says.
  virtual bool size(int& rows, int& columns) = 0;
  // What a termination signal writes to put the terminal back before the
  // process ends: the scrolling region, the cursor and the colours.
  virtual void setRestore(std::string_view bytes) = 0;
  // Puts bytes read from its input back into that input, for whoever reads
  // next (the shell, after the run). False where the system forbids.
  virtual bool returnInput(std::string_view bytes) = 0;

 protected:
  ~Terminal() = default;
};

}  // namespace pwb
