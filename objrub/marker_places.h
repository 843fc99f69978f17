#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/files/line_scan.h"

namespace pwb {

// The places of the marker lines of one makefile, in file order, held
// between its scan and its rewrite, as many as fit in a fixed room: the
// rest are found again as the file is rewritten. A makefile may hold a
// marker every few hundred lines, so the places are packed: a marker line
// ended by CR LF takes the one to three bytes of its distance from the one
// before, and any other the full place.
class MarkerPlaces {
 public:
  // Room for about 87,000 markers a few KiB apart, and at least 12,000 of
  // any kind.
  static constexpr std::size_t defaultRoom = std::size_t{256} * 1024;

  // `textLength` is the marker's: the length of every place added. `room`
  // is in bytes.
  explicit MarkerPlaces(std::int32_t textLength,
                        std::size_t room = defaultRoom);

  void clear();
  // Places must come in file order. Holds the place while there is room
  // for it; once there is none, it holds no place after it either, and
  // says so.
  bool add(const LinePlace& place);
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  // Whether a place was given that is not held.
  bool full() const { return full_; }
  // The last place held.
  const LinePlace& last() const { return last_; }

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
  static std::size_t writeNumber(std::uint64_t number, unsigned char* to);
  std::uint64_t readNumber(std::size_t& next) const;

  std::int32_t textLength_;
  std::size_t room_;
  // Only as much of the room as is used is ever touched.
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
  bool full_ = false;
  LinePlace last_;
};

}  // namespace pwb
