#include "common/files/held_places.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace pwb {
namespace {

bool samePlace(const LinePlace& a, const LinePlace& b) {
  return a.position == b.position && a.length == b.length &&
         a.textLength == b.textLength && a.end == b.end &&
         a.endBefore == b.endBefore;
}

TEST(HeldPlaces, GivesBackEveryPlaceAsItWasAdded) {
  // Plain CR LF lines beside every other kind of line end, NULs inside a
  // line, neighbours and distances of every size up to beyond 4 GiB.
  const std::vector<LinePlace> places = {
      {1, 8, 8, LineEnd::crLf, 0},
      {11, 8, 8, LineEnd::crLf, 2},
      {21, 8, 8, LineEnd::cr, 2},
      {30, 9, 8, LineEnd::crLf, 1},
      {200, 8, 8, LineEnd::crLf, 2},
      {16'590, 8, 8, LineEnd::crLf, 1},
      {3'000'000'000, 8, 8, LineEnd::crLf, 2},
      {9'000'000'000, 40, 8, LineEnd::endOfData, 2},
      {9'000'000'100, 8, 8, LineEnd::endOfFile, 2},
  };
  HeldPlaces markers(8);
  for (int round = 0; round < 2; ++round) {
    markers.clear();
    EXPECT_TRUE(markers.empty());
    for (const LinePlace& place : places) markers.add(place);
    EXPECT_EQ(markers.size(), places.size());
    std::vector<LinePlace> back;
    markers.forEach([&](const LinePlace& place) { back.push_back(place); });
    ASSERT_EQ(back.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i)
      EXPECT_TRUE(samePlace(back[i], places[i])) << "place " << i;
  }
}

TEST(HeldPlaces, HoldsWhatFitsItsRoomAndNothingAfter) {
  // Places of one, two and three bytes in a room of five: the third does
  // not fit, nor does any after it, even one that would; a clear makes the
  // whole room free again. Every place is still counted.
  HeldPlaces markers(8, 5);
  const std::vector<LinePlace> places = {
      {11, 8, 8, LineEnd::crLf, 2},      // 1 byte
      {211, 8, 8, LineEnd::crLf, 2},     // 2 bytes
      {20'211, 8, 8, LineEnd::crLf, 2},  // 3 bytes
      {20'221, 8, 8, LineEnd::crLf, 2},  // 1 byte
  };
  for (int round = 0; round < 2; ++round) {
    markers.clear();
    EXPECT_FALSE(markers.full());
    EXPECT_TRUE(markers.add(places[0]));
    EXPECT_TRUE(markers.add(places[1]));
    EXPECT_FALSE(markers.add(places[2]));
    EXPECT_FALSE(markers.add(places[3]));
    EXPECT_TRUE(markers.full());
    EXPECT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers.found(), 4);
    EXPECT_TRUE(samePlace(markers.last(), places[1]));
    std::vector<LinePlace> back;
    markers.forEach([&](const LinePlace& place) { back.push_back(place); });
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(samePlace(back[1], places[1]));
  }
}

TEST(HeldPlaces, ARoomTakesItsFirstPlaceHoweverSmall) {
  HeldPlaces markers(8, 1);
  EXPECT_TRUE(markers.add({20'211, 8, 8, LineEnd::crLf}));
  EXPECT_FALSE(markers.add({20'221, 8, 8, LineEnd::crLf}));
  EXPECT_EQ(markers.size(), 1u);
}

// The places beyond the room, given again a roomful at a time, as a second
// reading of the file does; each roomful is given back as it was taken.
std::vector<std::uint64_t> digestsOfRoomfuls(
    const std::vector<LinePlace>& places, std::size_t room) {
  std::vector<std::uint64_t> digests;
  HeldPlaces roomful(8, room);
  std::size_t next = 0;
  while (next < places.size()) {
    const std::span<LinePlace> space = roomful.roomfulRoom();
    const std::size_t first = next;
    std::size_t taken = 0;
    while (next < places.size() && taken < space.size())
      space[taken++] = places[next++];
    roomful.takeRoomful(taken);
    // The place past the roomful is the next roomful's first.
    next = first + roomful.roomfulSize();
    EXPECT_GT(next, first);
    std::size_t back = first;
    for (const LinePlace& place : roomful.roomful())
      EXPECT_TRUE(samePlace(place, places[back++]));
    EXPECT_EQ(back, next);
    digests.push_back(roomful.roomfulDigest());
  }
  return digests;
}

TEST(HeldPlaces, DigestsTheRoomfulsBeyondItsRoomAsACleanRoomHoldsThem) {
  // Places of every packed size, in a room of a few bytes: the digests the
  // scan keeps are the ones a second reading makes, and any other place
  // anywhere, one more or one less gives other digests.
  std::vector<LinePlace> places;
  std::int64_t position = 1;
  for (int i = 0; i < 200; ++i) {
    position += i % 7 == 0 ? 70'000 : i % 3 == 0 ? 300 : 10;
    places.push_back({position, i % 11 == 0 ? 9 : 8, 8,
                      i % 13 == 0 ? LineEnd::cr : LineEnd::crLf});
  }
  constexpr std::size_t room = 100;
  HeldPlaces scan(8, room);
  for (const LinePlace& place : places) scan.add(place);
  ASSERT_TRUE(scan.full());
  const std::vector<LinePlace> beyond(
      places.begin() + static_cast<long>(scan.size()), places.end());
  EXPECT_EQ(scan.digestsBeyond(), digestsOfRoomfuls(beyond, room));

  std::vector<LinePlace> moved = beyond;
  moved[77].position += 1;
  EXPECT_NE(scan.digestsBeyond(), digestsOfRoomfuls(moved, room));
  std::vector<LinePlace> otherEnd = beyond;
  otherEnd[30].end = LineEnd::endOfFile;
  EXPECT_NE(scan.digestsBeyond(), digestsOfRoomfuls(otherEnd, room));
  std::vector<LinePlace> fewer(beyond.begin(), beyond.end() - 1);
  EXPECT_NE(scan.digestsBeyond(), digestsOfRoomfuls(fewer, room));
}

}  // namespace
}  // namespace pwb
