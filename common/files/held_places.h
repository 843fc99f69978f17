#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "common/files/line_scan.h"

namespace pwb {

// The places of the lines of one file that a scan found equal to a text,
// in file order, held between the scan and the rewrite, as many as fit in
// a fixed room. The rest are only counted: each roomful of them (as many
// as the room holds unpacked) is folded into a digest, so that a second
// reading, which holds them a roomful at a time, can show that it found
// the very places the scan found before anything is written from them. A
// file may hold a line of interest every few hundred lines, so the places
// the scan holds are packed: a line of the text's length ended by CR LF,
// after another so ended, takes the one to three bytes of its distance
// from the one before, and any other the full place.
class HeldPlaces {
 public:
  // Room for about 87,000 places a few KiB apart, and at least 12,000 of
  // any kind.
  static constexpr std::size_t defaultRoom = std::size_t{256} * 1024;
  // Places handed to a visitor at a time: more than a block of the line
  // layer holds lines (8192 bytes, a text and its line end each), so that
  // the lines of most blocks come in one batch, to go in one write.
  static constexpr std::size_t batchSize = 4096;

  // `textLength` is the text's: the length of every place added. `room`
  // is in bytes; however small, it takes its first place.
  explicit HeldPlaces(std::int32_t textLength, std::size_t room = defaultRoom);

  void clear();
  // Places must come in file order. Holds the place while there is room
  // for it; once there is none, it holds no place after it either, and
  // says so. The places it does not hold are still counted and digested.
  bool add(const LinePlace& place) {
    ++found_;
    if (found_ == static_cast<std::int64_t>(held_.count) + 1 && hold(place))
      return true;
    // Beyond the room: only counted, a roomful at a time.
    if (roomful_.count == roomfulPlaces_) closeRoomful();
    ++roomful_.count;
    roomful_.digest = folded(roomful_.digest, place);
    return false;
  }
  bool empty() const { return found_ == 0; }
  // Every place given since the last clear, and those of them held.
  std::int64_t found() const { return found_; }
  std::size_t size() const { return held_.count; }
  // Whether a place was given that is not held.
  bool full() const { return found_ > static_cast<std::int64_t>(held_.count); }
  // The last place held.
  const LinePlace& last() const { return held_.last; }
  // The digests of the places beyond the room, a roomful each, in order.
  // Only complete once the scan has given its last place: the last of them
  // is that of the roomful the latest places began.
  std::vector<std::uint64_t> digestsBeyond() const;

  // A second reading's roomful, taken in place: the room, the scan's
  // places gone, as places unpacked, a roomful's and one more to look past
  // it. What the room held is left in it.
  std::span<LinePlace> roomfulRoom();
  // The first `count` places of the room are the roomful (as many as a
  // roomful holds, at most), folded into its digest.
  void takeRoomful(std::size_t count);
  std::size_t roomfulPlaces() const { return roomfulPlaces_; }
  std::size_t roomfulSize() const { return roomful_.count; }
  std::uint64_t roomfulDigest() const { return roomful_.digest; }
  std::span<const LinePlace> roomful() const {
    return {places(), roomful_.count};
  }

  // The held places, a batch at a time: `visit(places, last)`, `last` for
  // the batch that holds the last of them. The last batch and a full one
  // are told apart in two branches: in one condition the loop was slower
  // on the benchmark's P4, a makefile of markers alone.
  template <class Visit>
  void forEachBatch(Visit&& visit) const {
    LinePlace* batch = batch_.get();
    std::size_t count = 0;
    std::size_t seen = 0;
    forEach([&](const LinePlace& place) {
      batch[count++] = place;
      if (++seen == held_.count) {
        visit(std::span<const LinePlace>(batch, count), true);
      } else if (count == batchSize) {
        visit(std::span<const LinePlace>(batch, count), false);
        count = 0;
      }
    });
  }
  template <class Visit>
  void forEach(Visit&& visit) const {
    std::size_t next = 0;
    std::int64_t position = 0;
    for (std::size_t i = 0; i < held_.count; ++i) {
      const std::uint64_t head = readNumber(next);
      LinePlace place;
      place.position = position + static_cast<std::int64_t>(head >> 1);
      place.textLength = textLength_;
      if (head & 1) {
        place.length = static_cast<std::int64_t>(readNumber(next));
        const std::uint64_t ends = readNumber(next);
        place.end = static_cast<LineEnd>(ends & 3);
        place.endBefore = static_cast<std::uint8_t>(ends >> 2);
      } else {
        place.length = textLength_;
        place.end = LineEnd::crLf;
        place.endBefore = 2;
      }
      position = place.position;
      visit(place);
    }
  }

 private:
  // How much of a room its places take, and what they fold into. The
  // held places and the roomfuls beyond are filled by the same rule.
  struct Roomful {
    std::size_t used = 0;
    std::size_t count = 0;
    LinePlace last;
    std::uint64_t digest = 0;
  };

  // Folds one place into a digest. A changed position, length or line end
  // anywhere changes it; no adversary is to be kept out, only a file that
  // changed under the run, so one multiplication a place is enough.
  static std::uint64_t folded(std::uint64_t digest, const LinePlace& place) {
    const auto word = static_cast<std::uint64_t>(place.position) ^
                      static_cast<std::uint64_t>(place.length) << 40 ^
                      static_cast<std::uint64_t>(place.endBefore) << 60 ^
                      static_cast<std::uint64_t>(place.end) << 62;
    return (std::rotl(digest, 23) ^ word) * 0x9e3779b97f4a7c15u;
  }
  // Holds the place in the room when it fits.
  bool hold(const LinePlace& place);
  void closeRoomful();
  // The packed form of `place` after `roomful`'s last, at `to`; returns
  // its size.
  std::size_t pack(const Roomful& roomful, const LinePlace& place,
                   unsigned char* to) const;
  // Whether a place of `size` bytes still fits `roomful`.
  bool fits(const Roomful& roomful, std::size_t size) const {
    return roomful.count == 0 || roomful.used + size <= room_;
  }
  static void take(Roomful& roomful, const LinePlace& place, std::size_t size);
  static std::size_t writeNumber(std::uint64_t number, unsigned char* to);
  std::uint64_t readNumber(std::size_t& next) const;

  std::int32_t textLength_;
  std::size_t room_;
  // The room: the held places packed in its bytes, or a second reading's
  // roomful unpacked, places made in it as they are stored. Only as much
  // of it as is used is ever touched.
  std::unique_ptr<unsigned char[]> bytes_;
  unsigned char* bytes() const { return bytes_.get(); }
  LinePlace* places() const {
    return std::launder(reinterpret_cast<LinePlace*>(bytes_.get()));
  }
  // The batch handed to a visitor.
  std::unique_ptr<LinePlace[]> batch_;
  Roomful held_;
  std::int64_t found_ = 0;
  // Places a roomful beyond the room holds; the room holds one more.
  std::size_t roomfulPlaces_;
  // The roomfuls beyond the room: those complete, and the one being
  // filled; or the second reading's.
  std::vector<std::uint64_t> beyond_;
  Roomful roomful_;
};

}  // namespace pwb
