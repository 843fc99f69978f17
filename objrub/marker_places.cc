#include "objrub/marker_places.h"

namespace pwb {

void MarkerPlaces::clear() {
  bytes_.clear();
  count_ = 0;
  lastPosition_ = 0;
}

void MarkerPlaces::add(const LinePlace& place) {
  // The distance, shifted to make room for a bit that tells a plain CR LF
  // line from one whose place is spelled out.
  const auto distance =
      static_cast<std::uint64_t>(place.position - lastPosition_) << 1;
  if (place.length == textLength_ && place.end == LineEnd::crLf) {
    writeNumber(distance);
  } else {
    writeNumber(distance | 1);
    writeNumber(static_cast<std::uint64_t>(place.length));
    writeNumber(static_cast<std::uint64_t>(place.end));
  }
  lastPosition_ = place.position;
  ++count_;
}

// Seven bits to a byte, the top bit set on every byte but the last.
void MarkerPlaces::writeNumber(std::uint64_t number) {
  while (number >= 0x80) {
    bytes_.push_back(static_cast<unsigned char>(number | 0x80));
    number >>= 7;
  }
  bytes_.push_back(static_cast<unsigned char>(number));
}

std::uint64_t MarkerPlaces::readNumber(std::size_t& next) const {
  std::uint64_t number = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = bytes_[next++];
    number |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return number;
  }
}

}  // namespace pwb
