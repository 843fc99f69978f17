#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/report/screen_destination.h"

namespace pwb {

class Console;
class Terminal;

// A terminal on standard output, driven by ANSI escape sequences: the text
// window is its scrolling region, its own cursor stays hidden and is put
// at the writer's cursor when the terminal is handed back. Characters and
// sequences go straight into the console's held output, which goes out in
// batches; what a termination signal writes to put the terminal back is
// kept current with what is held.
class TerminalDestination final : public ScreenDestination {
 public:
  // `rows` and `columns` are the terminal's.
  TerminalDestination(Console& console, Terminal& terminal, int rows,
                      int columns, bool colour,
                      std::optional<CursorPlace> start);
  ~TerminalDestination() override;

  void writeCharacters(std::string_view text) override;
  void flush() override;

 private:
  void beginScreen() override;
  void scrollWindow(std::uint8_t attribute) override;
  void clearWholeScreen(std::uint8_t attribute) override;
  void changed() override;
  void handBack() override;

  void add(std::string_view bytes);
  void addShown(std::string_view text);
  void placeTerminalCursor(int row, int column);
  void showAttribute(std::uint8_t attribute);
  void keepRestoreCurrent();
  std::string handBackSequence(CursorPlace cursor) const;
  // What a termination signal writes: the hand-back on a line of its own.
  std::string signalHandBackSequence(CursorPlace cursor) const;

  Console& console_;
  Terminal& terminal_;
  const int rows_;
  const int columns_;
  bool begun_ = false;
  // Bytes handed to the console and not yet written out, and whether they
  // fill a batch.
  bool holding_ = false;
  bool batchFull_ = false;
  // Where the terminal's cursor stands once the held bytes are shown;
  // row 0 when that is not known. Column 81 is just after column 80.
  int terminalRow_ = 0;
  int terminalColumn_ = 0;
  // The attribute the terminal writes in; none before the first one.
  std::optional<std::uint8_t> shownAttribute_;
  // The writer's cursor that the restore last set was made for.
  std::optional<CursorPlace> restoreCursor_;
};

}  // namespace pwb
