#include "common/host/name_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/files/project_files.h"

namespace pwb {
namespace {

std::vector<std::string> all(const NameList& names) {
  return {names.begin(), names.end()};
}

// Names of every length a header can take, in an order of their own.
std::vector<std::string> randomNames(std::size_t count, std::mt19937& random) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length =
        random() % 50 == 0 ? 0x7f + random() % 300 : 1 + random() % 14;
    std::string name(length, 'x');
    for (char& c : name) c = "aAbB_[z09."[random() % 10];
    names.push_back(name + std::to_string(i));
  }
  return names;
}

TEST(NameList, KeepsEveryNameInTheOrderAddedOrSorted) {
  // Few names in one block, and enough for many blocks, so that the sorted
  // runs are merged; names whose lengths take one byte and two.
  std::mt19937 random(5);
  for (const std::size_t count : {0u, 1u, 2u, 1000u, 60000u}) {
    const std::vector<std::string> names = randomNames(count, random);
    NameList list;
    for (const std::string& name : names) list.add(name);
    ASSERT_EQ(list.size(), count);
    EXPECT_EQ(all(list), names);

    list.sort(comesBefore);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
      return comesBefore(a, b);
    });
    EXPECT_EQ(all(list), sorted) << count << " names";
    if (count > 0) {
      EXPECT_EQ(list.front(), sorted.front());
      EXPECT_EQ(list.back(), sorted.back());
    }
    // A copy holds the same names in the same order.
    const NameList copy = list;
    EXPECT_EQ(copy, list);
    EXPECT_EQ(all(copy), sorted);
  }
}

TEST(NameList, ANameAsLongAsAnyHostGivesAndNoLonger) {
  NameList list;
  const std::string longest(NameList::maximumNameLength, 'n');
  list.add(longest);
  list.add("");
  list.add(std::string(0x80, 'm'));
  EXPECT_EQ(all(list), (std::vector<std::string>{longest, "",
                                                 std::string(0x80, 'm')}));
  EXPECT_THROW(list.add(longest + "n"), std::length_error);
  EXPECT_EQ(list.size(), 3u);
}

}  // namespace
}  // namespace pwb
