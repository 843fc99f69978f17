#include "common/files/second_reading.h"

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

void rewriteFoundAgain(RewrittenFile& file, HeldPlaces& places,
                       const FoundText& found, GatheredLines& waiting,
                       const std::function<void(const LinePlace&)>& rewrite) {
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
  Line line;
  bool pending = rest.nextLineEqualTo(line, found.text());
  for (const std::uint64_t digest : digests) {
    places.startRoomful();
    while (pending && places.addToRoomful(line.place))
      pending = rest.nextLineEqualTo(line, found.text());
    if (places.roomfulSize() == 0 || places.roomfulDigest() != digest)
      file.failChanged(readingBackCall);
    places.forEachInRoomful(rewrite);
    if (pending) waiting.send();
  }
  // More lines than the scan found.
  if (pending) file.failChanged(readingBackCall);
}

}  // namespace pwb
