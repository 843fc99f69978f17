#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/files/line_scan.h"

namespace pwb {

// The places of the marker lines of one makefile, in file order, held
// between its scan and its rewrite. A makefile may hold a marker every few
// hundred lines, so the places are packed: a marker line ended by CR LF
// takes the two or three bytes of its distance from the one before, and
// any other the full place.
class MarkerPlaces {
 public:
  // `textLength` is the marker's: the length of every place added.
  explicit MarkerPlaces(std::int32_t textLength) : textLength_(textLength) {}

  void clear();
  // Places must come in file order.
  void add(const LinePlace& place);
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  template <class Visit>
  void forEach(Visit&& visit) const {
    std::size_t next = 0;
    std::int64_t position = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const std::uint64_t head = readNumber(next);
      LinePlace place;
      place.position = position + static_cast<std::int64_t>(head >> 1);
      place.textLength = textLength_;
      if (head & 1) {
        place.length = static_cast<std::int64_t>(readNumber(next));
        place.end = static_cast<LineEnd>(readNumber(next));
      } else {
        place.length = textLength_;
        place.end = LineEnd::crLf;
      }
      position = place.position;
      visit(place);
    }
  }

 private:
  void writeNumber(std::uint64_t number);
  std::uint64_t readNumber(std::size_t& next) const;

  std::int32_t textLength_;
  std::vector<unsigned char> bytes_;
  std::size_t count_ = 0;
  std::int64_t lastPosition_ = 0;
};

}  // namespace pwb
