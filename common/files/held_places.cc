#include "common/files/held_places.h"

#include <algorithm>
#include <memory>

namespace pwb {

namespace {

// The most bytes one place takes: three numbers of up to ten bytes each.
constexpr std::size_t longestPlace = 30;

}  // namespace

HeldPlaces::HeldPlaces(std::int32_t textLength, std::size_t room)
    : textLength_(textLength),
      room_(room),
      batch_(new LinePlace[batchSize]),
      roomfulPlaces_(
          std::max<std::size_t>(1, (room + longestPlace) / sizeof(LinePlace))) {
  // As many bytes as the room and one packed place, and a roomful's
  // places and one more; an array of bytes aligned for any place.
  static_assert(alignof(LinePlace) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  bytes_ = std::make_unique_for_overwrite<unsigned char[]>(
      (roomfulPlaces_ + 1) * sizeof(LinePlace));
}

void HeldPlaces::clear() {
  held_ = Roomful{};
  found_ = 0;
  beyond_.clear();
  roomful_ = Roomful{};
}

std::size_t HeldPlaces::pack(const Roomful& roomful, const LinePlace& place,
                             unsigned char* to) const {
  // The distance, shifted to make room for a bit that tells a plain CR LF
  // line from one whose place is spelled out.
  const auto distance =
      static_cast<std::uint64_t>(place.position - roomful.last.position) << 1;
  if (place.length == textLength_ && place.end == LineEnd::crLf &&
      place.endBefore == 2)
    return writeNumber(distance, to);
  std::size_t size = writeNumber(distance | 1, to);
  size += writeNumber(static_cast<std::uint64_t>(place.length), to + size);
  size += writeNumber(static_cast<std::uint64_t>(place.end) |
                          std::uint64_t{place.endBefore} << 2,
                      to + size);
  return size;
}

void HeldPlaces::take(Roomful& roomful, const LinePlace& place,
                      std::size_t size) {
  roomful.used += size;
  ++roomful.count;
  roomful.last = place;
  roomful.digest = folded(roomful.digest, place);
}

bool HeldPlaces::hold(const LinePlace& place) {
  // Packed in place, past the room if need be (the buffer has space for
  // one place more), and taken back when it does not fit.
  const std::size_t size = pack(held_, place, bytes() + held_.used);
  if (!fits(held_, size)) return false;
  take(held_, place, size);
  return true;
}

void HeldPlaces::closeRoomful() {
  beyond_.push_back(roomful_.digest);
  roomful_ = Roomful{};
}

std::vector<std::uint64_t> HeldPlaces::digestsBeyond() const {
  std::vector<std::uint64_t> digests = beyond_;
  if (roomful_.count > 0) digests.push_back(roomful_.digest);
  return digests;
}

std::span<LinePlace> HeldPlaces::roomfulRoom() {
  clear();
  return {places(), roomfulPlaces_ + 1};
}

void HeldPlaces::takeRoomful(std::size_t count) {
  roomful_.count = std::min(count, roomfulPlaces_);
  for (const LinePlace& place : roomful())
    roomful_.digest = folded(roomful_.digest, place);
}

// Seven bits to a byte, the top bit set on every byte but the last.
std::size_t HeldPlaces::writeNumber(std::uint64_t number, unsigned char* to) {
  std::size_t size = 0;
  while (number >= 0x80) {
    to[size++] = static_cast<unsigned char>(number | 0x80);
    number >>= 7;
  }
  to[size++] = static_cast<unsigned char>(number);
  return size;
}

std::uint64_t HeldPlaces::readNumber(std::size_t& next) const {
  std::uint64_t number = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = bytes()[next++];
    number |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return number;
  }
}

}  // namespace pwb
