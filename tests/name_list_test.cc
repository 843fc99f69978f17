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

// Names of every length a length's header can take, some sharing more
// than the 255 bytes a name can share with the one before it, in an
// order of their own.
std::vector<std::string> randomNames(std::size_t count, std::mt19937& random) {
  std::vector<std::string> names;
  const std::string longPrefix(300, 'L');
  for (std::size_t i = 0; i < count; ++i) {
    const auto kind = random() % 50;
    std::string name = kind == 0   ? std::string(0x7f + random() % 300, 'x')
                       : kind == 1 ? longPrefix
                                   : std::string(1 + random() % 14, 'x');
    for (std::size_t c = kind == 1 ? 290 : 0; c < name.size(); ++c)
      name[c] = "aAbB_[z09."[random() % 10];
    names.push_back(name + std::to_string(i));
  }
  return names;
}

std::vector<std::string> sortedAsDirectory(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return comesBefore(a, b); });
  return names;
}

TEST(NameList, KeepsEveryNameInOrderOrAsAdded) {
  // Few names in one block, and enough for many blocks, so that the runs
  // are merged.
  std::mt19937 random(5);
  for (const std::size_t count : {0u, 1u, 2u, 1000u, 60000u}) {
    const std::vector<std::string> names = randomNames(count, random);
    NameList ordered(comesBefore);
    NameList asAdded;
    for (const std::string& name : names) {
      ordered.add(name);
      asAdded.add(name);
    }
    ASSERT_EQ(ordered.size(), count);
    EXPECT_EQ(all(asAdded), names);
    const std::vector<std::string> sorted = sortedAsDirectory(names);
    EXPECT_EQ(all(ordered), sorted) << count << " names";
    if (count > 0) {
      EXPECT_EQ(ordered.front(), sorted.front());
      EXPECT_EQ(ordered.back(), sorted.back());
    }
    // A copy holds the same names in the same order, and takes more.
    NameList copy = ordered;
    EXPECT_EQ(copy, ordered);
    copy.add("~LAST");
    std::vector<std::string> more = names;
    more.emplace_back("~LAST");
    EXPECT_EQ(all(copy), sortedAsDirectory(more));
    EXPECT_EQ(all(ordered), sorted);
  }
}

TEST(NameList, ANameAsLongAsAnyHostGivesAndNoLonger) {
  NameList list;
  const std::string longest(NameList::maximumNameLength, 'n');
  list.add(longest);
  list.add("");
  list.add(std::string(0x80, 'm'));
  EXPECT_EQ(all(list),
            (std::vector<std::string>{longest, "", std::string(0x80, 'm')}));
  EXPECT_THROW(list.add(longest + "n"), std::length_error);
  EXPECT_EQ(list.size(), 3u);
}

}  // namespace
}  // namespace pwb
