#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

namespace pwb {

// The names of a directory's files, held in a few large blocks: each name
// costs its bytes and one more, so that a project of a hundred thousand
// files lists in about a MiB, with no allocation of its own per name and
// no index to grow and copy. Once put in order, every block is a sorted
// run and the names are handed out by merging the runs, one name after
// another: the runs only ever go through them in order.
class NameList {
 public:
  // Whether `left` comes before `right`; a strict order.
  using Before = bool (*)(std::string_view left, std::string_view right);

  // The longest name held: longer than any a host can give.
  static constexpr std::size_t maximumNameLength = 0x7fff;

  class Iterator;

  NameList() = default;
  NameList(std::initializer_list<std::string_view> names);
  NameList(NameList&&) noexcept = default;
  NameList& operator=(NameList&&) noexcept = default;
  NameList(const NameList& other);
  NameList& operator=(const NameList& other);

  // Throws std::bad_alloc where there is no memory for it, and
  // std::length_error for a name longer than maximumNameLength.
  void add(std::string_view name);
  // Puts the names in `before`'s order; a name added after it leaves the
  // list in the order added again, block by block.
  void sort(Before before);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Iterator begin() const;
  Iterator end() const;
  std::string_view front() const;
  std::string_view back() const;

  friend bool operator==(const NameList& left, const NameList& right);
  friend void PrintTo(const NameList& names, std::ostream* out);

 private:
  friend class Iterator;
  // A name is its length, in one byte below 80h or two from 80h on, then
  // its bytes.
  static constexpr std::size_t blockSize = 128 * 1024;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
  };
  static std::size_t headerSize(std::string_view name);
  static void put(Block& block, std::string_view name);
  // The name at `at`, and `at` moved past it.
  static std::string_view nameAt(const char* bytes, std::size_t& at);
  void sortBlock(Block& block) const;

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  Before before_ = nullptr;
};

// Goes through the names in order: the blocks one after another, or once
// sorted, their runs merged. Each name stays valid as long as its list.
class NameList::Iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::string_view*;
  using reference = std::string_view;

  Iterator() = default;
  std::string_view operator*() const { return current_; }
  const std::string_view* operator->() const { return &current_; }
  Iterator& operator++();
  Iterator operator++(int) {
    Iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const Iterator& left, const Iterator& right) {
    return left.left_ == right.left_;
  }

 private:
  friend class NameList;
  explicit Iterator(const NameList& list);
  void advance();

  const NameList* list_ = nullptr;
  // Where each block's next name is.
  std::vector<std::size_t> next_;
  std::string_view current_;
  std::size_t left_ = 0;  // names not yet handed out, the current included
};

}  // namespace pwb
