#pragma once

#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace pwb::testing {

// A terminal emulator (libvterm) fed with everything a program writes, to
// look at the screen a user would see.
class EmulatedScreen {
 public:
  // A colour as the emulator holds it: the terminal's default, or an index
  // into its 16-colour palette (8 to 15 the bright forms).
  static constexpr int defaultColour = -1;

  struct Cell {
    char character = ' ';
    int foreground = defaultColour;
    int background = defaultColour;
    bool blink = false;
  };

  EmulatedScreen(int rows, int columns);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  void feed(std::string_view bytes);
  // Receives what the terminal sends back: answers to queries, keys.
  void onReply(std::function<void(std::string_view)> reply) {
    reply_ = std::move(reply);
  }
  // Keys as the terminal sends them.
  void pressUp();
  void pressFunctionKey(int number);
  void pressCharacter(char c);

  // Rows and columns counted from 1.
  Cell cell(int row, int column) const;
  // A row's characters without its trailing blanks.
  std::string rowText(int row) const;
  std::string screenText() const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }

  // Whether a line feed on the bottom row scrolls the whole screen, as it
  // does once no scrolling region is left set. Changes the screen.
  bool lineFeedScrollsWholeScreen();

 private:
  static void output(const char* bytes, std::size_t length, void* user);
  static int setProperty(int property, void* value, void* user);

  int rows_;
  int columns_;
  VTerm* terminal_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  std::function<void(std::string_view)> reply_;
};

}  // namespace pwb::testing
