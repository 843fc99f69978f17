#include "common/report/redirected_destination.h"

#include "common/host/console.h"

namespace pwb {

RedirectedDestination::RedirectedDestination(Console& console)
    : console_(console) {}

RedirectedDestination::~RedirectedDestination() { flush(); }

int RedirectedDestination::position() const {
  return column_ - 1 > 0x7fff ? 0x7fff : static_cast<int>(column_ - 1);
}

void RedirectedDestination::writeCharacters(std::string_view text) {
  append(text);
  column_ += static_cast<long>(text.size());
}

void RedirectedDestination::newLine() {
  append("\r\n");
  column_ = 1;
}

void RedirectedDestination::setAttribute(std::uint8_t /*attribute*/) {}

void RedirectedDestination::clearScreen() {}

void RedirectedDestination::writePlain(std::string_view text) {
  append(text);
  const auto lastLineEnd = text.rfind('\n');
  if (lastLineEnd == std::string_view::npos) {
    column_ += static_cast<long>(text.size());
  } else {
    column_ = 1 + static_cast<long>(text.size() - lastLineEnd - 1);
  }
}

void RedirectedDestination::flush() {
  if (!holding_) return;
  // A failed write of the report is ignored: the edits matter more.
  (void)console_.flushOutput();
  holding_ = false;
}

void RedirectedDestination::finish() { flush(); }

void RedirectedDestination::append(std::string_view bytes) {
  if (bytes.empty()) return;
  // Held by the console, which writes them out should a signal end the
  // run; each item is a piece that a batch may end with.
  holding_ = true;
  if (console_.addOutput(bytes)) flush();
}

}  // namespace pwb
