#include "common/files/second_reading.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "common/files/failure_numbers.h"

namespace pwb {

namespace {

// A second reading's reads serve the rewrite, and say so as the scan's do.
constexpr FileCall secondReadingCall{Step::readingBack, FileOperation::writing,
                                     "cannot read"};

// Fills `room` with the places of the lines of the text that follow;
// returns how many, fewer once no line is left.
std::size_t findAgain(LineScan& scan, std::string_view text,
                      std::span<LinePlace> room) {
  std::size_t found = 0;
  while (found < room.size()) {
    const std::size_t taken = scan.takeNextLinesEqualTo(
        text, room.data() + found, room.size() - found);
    if (taken == 0) break;
    found += taken;
  }
  return found;
}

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
  // A roomful and the place after it, which tells whether more follow and
  // begins the next roomful.
  bool more = false;
  for (const std::uint64_t digest : digests) {
    const std::span<LinePlace> room = places.roomfulRoom();
    std::size_t taken = 0;
    if (more) room[taken++] = room[places.roomfulPlaces()];
    taken += findAgain(rest, found.text(), room.subspan(taken));
    places.takeRoomful(taken);
    more = taken > places.roomfulSize();
    if (places.roomfulSize() == 0 || places.roomfulDigest() != digest)
      file.failChanged(readingBackCall);
    // The whole roomful at once: it lies in the room as it was found, and
    // a block's lines then come together but where a roomful ends.
    rewrite(places.roomful(), !more);
    if (more) waiting.send();
  }
  // More lines than the scan found.
  if (more) file.failChanged(readingBackCall);
}

}  // namespace pwb
