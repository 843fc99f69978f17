#pragma once

#include <cstddef>

namespace pwb {

// The keyboard of the terminal or console that the report shows on.
class TerminalInput {
 public:
  virtual void discardTypedAhead() = 0;
  // Up to `size` bytes of input, waiting at most `timeoutMs` (negative:
  // without limit). Returns how many arrived. A key that types no
  // character (a cursor or function key) arrives as the bytes the terminal
  // sends for it, or, from a console, as one NUL byte.
  virtual std::size_t readInput(char* buffer, std::size_t size,
                                int timeoutMs) = 0;

 protected:
  ~TerminalInput() = default;

 private:
  friend class RawInput;
  // Input without echo or line editing, until endRawInput.
  virtual bool beginRawInput() = 0;
  virtual void endRawInput() = 0;
};

// The input without echo or line editing while this lives.
class RawInput {
 public:
  explicit RawInput(TerminalInput& input)
      : input_(input), active_(input.beginRawInput()) {}
  ~RawInput() {
    if (active_) input_.endRawInput();
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  // False when the input's mode could not be changed (a run in the
  // background, say).
  bool active() const { return active_; }

 private:
  TerminalInput& input_;
  bool active_;
};

}  // namespace pwb
