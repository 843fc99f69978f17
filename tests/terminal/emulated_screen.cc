/*
 * Keeps a libvterm terminal that is fed a program's output, so that tests can read back cells,
 * text and cursor. Bytes enter through feed, and libvterm updates its screen and calls back into
 * this object with query answers and property changes. Key presses leave by the same callback as
 * those answers and go to the function set with onReply. Callers count rows and columns from 1 and
 * libvterm from 0, so cell and the cursor getters convert.
 */
#include "tests/terminal/emulated_screen.h"

#include <vterm.h>

#include <stdexcept>

namespace pwb::testing {

namespace {

// The default test has to come first: libvterm marks a default colour by a flag beside its type,
// so a default stored as RGB would otherwise throw.
int colourOf(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour)
                 : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return EmulatedScreen::defaultColour;
  if (!VTERM_COLOR_IS_INDEXED(&colour))
    throw std::logic_error("the programs never send RGB colours");
  return colour.indexed.idx;
}

}  // namespace

EmulatedScreen::EmulatedScreen(int rows, int columns)
    : rows_(rows), columns_(columns), terminal_(vterm_new(rows, columns)) {
  if (!terminal_) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(terminal_, 1);
  // libvterm keeps this object's address for its callbacks, so the object must not move while the
  // terminal lives.
  vterm_output_set_callback(terminal_, &EmulatedScreen::output, this);
  screen_ = vterm_obtain_screen(terminal_);
  // Static because libvterm keeps a pointer to the table rather than a copy. The lambda adapts the
  // types, which lets the header do without vterm.h.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp property, VTermValue* value, void* user) {
      return EmulatedScreen::setProperty(property, value, user);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // The screen needs a reset before its first use.
  vterm_screen_reset(screen_, 1);
}

EmulatedScreen::~EmulatedScreen() { vterm_free(terminal_); }

void EmulatedScreen::output(const char* bytes, std::size_t length, void* user) {
  auto* self = static_cast<EmulatedScreen*>(user);
  if (self->reply_) self->reply_(std::string_view(bytes, length));
}

// Returning 1 accepts every property; on 0 libvterm would not store the new value.
int EmulatedScreen::setProperty(int property, void* value, void* user) {
  auto* self = static_cast<EmulatedScreen*>(user);
  if (property == VTERM_PROP_CURSORVISIBLE)
    self->cursorVisible_ = static_cast<VTermValue*>(value)->boolean != 0;
  return 1;
}

void EmulatedScreen::feed(std::string_view bytes) {
  vterm_input_write(terminal_, bytes.data(), bytes.size());
}

void EmulatedScreen::pressUp() {
  vterm_keyboard_key(terminal_, VTERM_KEY_UP, VTERM_MOD_NONE);
}

void EmulatedScreen::pressFunctionKey(int number) {
  vterm_keyboard_key(terminal_,
                     static_cast<VTermKey>(VTERM_KEY_FUNCTION(number)),
                     VTERM_MOD_NONE);
}

// Without the cast, a negative char would be sign-extended into a huge code point.
void EmulatedScreen::pressCharacter(char c) {
  vterm_keyboard_unichar(terminal_, static_cast<unsigned char>(c),
                         VTERM_MOD_NONE);
}

EmulatedScreen::Cell EmulatedScreen::cell(int row, int column) const {
  VTermScreenCell found{};
  // A position off the screen, such as row 0, makes this call fail.
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &found))
    throw std::out_of_range("no such cell");
  Cell result;
  const std::uint32_t code = found.chars[0];
  // An erased cell holds 0 and reads as a blank; anything beyond ASCII, such as 0xE9, reads as
  // '#'.
  result.character = code == 0     ? ' '
                     : code < 0x80 ? static_cast<char>(code)
                                   : '#';
  result.foreground = colourOf(found.fg, true);
  result.background = colourOf(found.bg, false);
  result.blink = found.attrs.blink != 0;
  return result;
}

std::string EmulatedScreen::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column)
    text += cell(row, column).character;
  // For "  ab   " this finds index 3 and four characters are kept; a blank row finds nothing.
  const auto end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The row number and line break between rows keep a text search from matching across two rows.
std::string EmulatedScreen::screenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row)
    text += std::to_string(row) + "|" + rowText(row) + "\n";
  return text;
}

int EmulatedScreen::cursorRow() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position.row + 1;
}

int EmulatedScreen::cursorColumn() const {
  VTermPos position;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return position.col + 1;
}

bool EmulatedScreen::lineFeedScrollsWholeScreen() {
  const std::string last = std::to_string(rows_);
  // Each marker clears the rest of its row, then the line feed is sent from the bottom row. On 12
  // rows a full scroll puts ROW-TWO on row 1 and ROW-LAST on row 11. At least three rows are
  // needed, or ROW-LAST overwrites ROW-TWO.
  feed("\x1b[0m\x1b[1;1HROW-ONE\x1b[K\x1b[2;1HROW-TWO\x1b[K\x1b[" + last +
       ";1HROW-LAST\x1b[K\n");
  return rowText(1) == "ROW-TWO" && rowText(rows_ - 1) == "ROW-LAST" &&
         rowText(rows_).empty();
}

}  // namespace pwb::testing
