#include "common/host/key_wait.h"

#include "common/host/terminal_input.h"

namespace pwb {

namespace {

constexpr char escape = '\x1b';
// How long a key still bouncing from the command may take to arrive.
constexpr int bounceMs = 200;

class KeyBytes {
 public:
  KeyBytes(TerminalInput& input, KeyPress& key) : input_(input), key_(key) {}

  bool first() { return take(-1); }
  // The next byte of the same key, when it follows in time.
  bool next() {
    return key_.size < KeyPress::longest && take(keyTailTimeoutMs);
  }
  unsigned char last() const {
    return static_cast<unsigned char>(key_.bytes[key_.size - 1]);
  }

 private:
  bool take(int timeoutMs) {
    char byte;
    if (input_.readInput(&byte, 1, timeoutMs) != 1) return false;
    key_.bytes[key_.size++] = byte;
    return true;
  }

  TerminalInput& input_;
  KeyPress& key_;
};

// Continuation bytes of a UTF-8 character after its lead byte.
int continuationCount(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 3;
  if (lead >= 0xE0) return lead <= 0xEF ? 2 : 0;
  if (lead >= 0xC2) return 1;
  return 0;
}

void takeCharacterTail(KeyBytes& key) {
  for (int count = continuationCount(key.last()); count > 0; --count)
    if (!key.next() || (key.last() & 0xC0) != 0x80) return;
}

void takeEscapeTail(KeyBytes& key) {
  if (!key.next()) return;  // the Escape key alone
  if (key.last() == 'O') {
    // SS3: one final byte (F1 to F4, or cursor keys in application mode).
    key.next();
    return;
  }
  if (key.last() != '[') {
    takeCharacterTail(key);  // Alt with a key
    return;
  }
  if (!key.next()) return;
  // The Linux console's F1 to F5: ESC [ [ and one letter.
  if (key.last() == '[') {
    key.next();
    return;
  }
  // CSI: parameter and intermediate bytes up to one final byte.
  while (key.last() < 0x40 || key.last() > 0x7E)
    if (!key.next()) return;
}

}  // namespace

KeyPress readOneKey(TerminalInput& input) {
  KeyPress key;
  KeyBytes bytes(input, key);
  if (!bytes.first()) return key;
  if (bytes.last() == escape) {
    takeEscapeTail(bytes);
  } else {
    takeCharacterTail(bytes);
  }
  return key;
}

void waitForKey(TerminalInput& input) {
  char bounced[64];
  input.readInput(bounced, sizeof bounced, bounceMs);
  input.discardTypedAhead();
  (void)readOneKey(input);
}

}  // namespace pwb
