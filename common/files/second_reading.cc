#include "common/files/second_reading.h"

#include <array>
#include <cstdint>
#include <new>
#include <vector>

#include "common/files/failure_numbers.h"

namespace pwb {

namespace {

// A second reading's reads serve the rewrite, and say so as the scan's do.
constexpr FileCall secondReadingCall{Step::readingBack, FileOperation::writing,
                                     "cannot read"};

}  // namespace

namespace {

// The lines of the text that a second reading finds, one at a time, taken
// from what it has read in bulk where they follow one another.
class FoundAgain {
 public:
  FoundAgain(LineScan& scan, std::string_view text)
      : scan_(scan), text_(text) {}

  // False once no line is left.
  bool next(LinePlace& place) {
    if (next_ == taken_) {
      next_ = 0;
      taken_ = scan_.takeLinesEqualTo(text_, places_.data(), places_.size());
      if (taken_ == 0) {
        Line line;
        if (!scan_.nextLineEqualTo(line, text_)) return false;
        place = line.place;
        return true;
      }
    }
    place = places_[next_++];
    return true;
  }

 private:
  LineScan& scan_;
  std::string_view text_;
  std::array<LinePlace, 256> places_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace

void rewriteFoundAgain(
    RewrittenFile& file, HeldPlaces& places, const FoundText& found,
    GatheredLines& waiting,
    const std::function<void(std::span<const LinePlace>, bool last)>& rewrite) {
  std::vector<std::uint64_t> digests;
  try {
    digests = places.digestsBeyond();
  } catch (const std::bad_alloc&) {
    file.calls().fail(noMemoryNumber,
                      {Step::writing, FileOperation::writing, "cannot rewrite"},
                      file.path(), "out of memory");
  }
  const std::int64_t from = places.empty() ? 0 : offsetAfter(places.last());
  waiting.send();
  LineScan rest(OpenFile{file.calls(), file.readingHandle(), file.status(),
                         secondReadingCall, file.path()},
                from, places.empty() ? 0 : lineEndBytes(places.last().end));
  FoundAgain again(rest, found.text());
  LinePlace place;
  bool pending = again.next(place);
  for (const std::uint64_t digest : digests) {
    places.startRoomful();
    while (pending && places.addToRoomful(place)) pending = again.next(place);
    if (places.roomfulSize() == 0 || places.roomfulDigest() != digest)
      file.failChanged(readingBackCall);
    places.forEachBatchInRoomful(
        [&](std::span<const LinePlace> batch, bool lastOfRoomful) {
          rewrite(batch, lastOfRoomful && !pending);
        });
    if (pending) waiting.send();
  }
  // More lines than the scan found.
  if (pending) file.failChanged(readingBackCall);
}

}  // namespace pwb
