#include "common/report/terminal_key.h"

#include "common/host/console.h"

namespace pwb {

namespace {

constexpr char escape = '\x1b';
// No key sends more; a longer run is not one key.
constexpr std::size_t longestSequence = 32;

class KeyBytes {
 public:
  explicit KeyBytes(Console& console) : console_(console) {}

  bool first() { return take(-1); }
  // The next byte of the same key, when it follows in time.
  bool next() {
    return bytes_.size() < longestSequence && take(keyTailTimeoutMs);
  }
  unsigned char last() const {
    return static_cast<unsigned char>(bytes_.back());
  }
  std::string bytes() const { return bytes_; }

 private:
  bool take(int timeoutMs) {
    char byte;
    if (console_.readInput(&byte, 1, timeoutMs) != 1) return false;
    bytes_ += byte;
    return true;
  }

  Console& console_;
  std::string bytes_;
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

std::string readOneKey(Console& console) {
  KeyBytes key(console);
  if (!key.first()) return {};
  if (key.last() == escape) {
    takeEscapeTail(key);
  } else {
    takeCharacterTail(key);
  }
  return key.bytes();
}

}  // namespace pwb
