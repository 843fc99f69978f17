#include "objrub/marker_places.h"

namespace pwb {

namespace {

// The most bytes one place takes: three numbers of up to ten bytes each.
constexpr std::size_t longestPlace = 30;

}  // namespace

MarkerPlaces::MarkerPlaces(std::int32_t textLength, std::size_t room)
    : textLength_(textLength),
      room_(room),
      bytes_(new unsigned char[room + longestPlace]) {}

void MarkerPlaces::clear() {
  used_ = 0;
  count_ = 0;
  full_ = false;
  last_ = LinePlace{};
}

bool MarkerPlaces::add(const LinePlace& place) {
  if (full_) return false;
  // The distance, shifted to make room for a bit that tells a plain CR LF
  // line from one whose place is spelled out. It goes in place, past the
  // room if need be (the buffer has space for one place more), and is
  // taken back when it does not fit.
  unsigned char* packed = bytes_.get() + used_;
  const auto distance =
      static_cast<std::uint64_t>(place.position - last_.position) << 1;
  std::size_t size = 0;
  if (place.length == textLength_ && place.end == LineEnd::crLf) {
    size = writeNumber(distance, packed);
  } else {
    size = writeNumber(distance | 1, packed);
    size +=
        writeNumber(static_cast<std::uint64_t>(place.length), packed + size);
    size += writeNumber(static_cast<std::uint64_t>(place.end), packed + size);
  }
  if (used_ + size > room_) {
    full_ = true;
    return false;
  }
  used_ += size;
  last_ = place;
  ++count_;
  return true;
}

// Seven bits to a byte, the top bit set on every byte but the last.
std::size_t MarkerPlaces::writeNumber(std::uint64_t number, unsigned char* to) {
  std::size_t size = 0;
  while (number >= 0x80) {
    to[size++] = static_cast<unsigned char>(number | 0x80);
    number >>= 7;
  }
  to[size++] = static_cast<unsigned char>(number);
  return size;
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
