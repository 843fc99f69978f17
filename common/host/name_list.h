#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pwb {

// The names of a directory's files, held in a few blocks: a project of a
// hundred thousand files lists in well under a MiB, with no allocation of
// its own per name and no index to grow and copy.
//
// A list made with an order keeps its names in that order: each block, once
// full, is put in order and written again with each name as the bytes it
// does not share with the one before (P00041.MAK after P00040.MAK costs
// three bytes and its last one), and the names are handed out by merging
// the blocks. The runs only ever go through a listing in order. A list
// made without one keeps the names as they were added.
class NameList {
 public:
  // Whether `left` comes before `right`; a strict order.
  using Before = bool (*)(std::string_view left, std::string_view right);

  // The longest name held: longer than any a host can give.
  static constexpr std::size_t maximumNameLength = 0x7fff;

  class Iterator;

  NameList() = default;
  explicit NameList(Before before) : before_(before) {}
  NameList(std::initializer_list<std::string_view> names);
  NameList(NameList&&) noexcept = default;
  NameList& operator=(NameList&&) noexcept = default;
  NameList(const NameList& other);
  NameList& operator=(const NameList& other);

  // Throws std::bad_alloc where there is no memory for it, and
  // std::length_error for a name longer than maximumNameLength.
  void add(std::string_view name);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // In order; an iterator's name stays valid until it moves on.
  Iterator begin() const;
  Iterator end() const;
  std::string front() const;
  std::string back() const;

  friend bool operator==(const NameList& left, const NameList& right);
  friend void PrintTo(const NameList& names, std::ostream* out);

 private:
  friend class Iterator;
  // Names are added to a block of this size. A name is its length, in one
  // byte below 80h or two from 80h on, then its bytes; in a block put in
  // order, one byte first says how many bytes it shares with the name
  // before it (at most 255), and the length and the bytes are those of the
  // rest.
  static constexpr std::size_t blockSize = std::size_t{64} * 1024;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
    bool ordered = false;
  };
  static std::size_t headerSize(std::size_t length);
  static char* putLength(char* at, std::size_t length);
  // The length at `at`, and `at` moved past it.
  static std::size_t lengthAt(const char* bytes, std::size_t& at);
  // The block's names put in order and written again, sharing what they
  // can, in a block of their size.
  void order(Block& block) const;
  // The last block in order, once no name is added to it any more.
  void finish() const;

  // The blocks, and the last one, to which names are added; mutable so
  // that the last is put in order when the names are first gone through.
  mutable std::vector<Block> blocks_;
  std::size_t size_ = 0;
  Before before_ = nullptr;
};

// Goes through the names in order: the blocks one after another, or in a
// list made with an order, their runs merged.
class NameList::Iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::string_view*;
  using reference = std::string_view;

  Iterator() = default;
  std::string_view operator*() const { return current_; }
  Iterator& operator++();
  void operator++(int) { ++*this; }
  friend bool operator==(const Iterator& left, const Iterator& right) {
    return left.left_ == right.left_;
  }

 private:
  friend class NameList;
  explicit Iterator(const NameList& list);
  // Where one block is: its next name's place, and its name at hand.
  struct Cursor {
    std::size_t next = 0;
    std::string name;
    bool has = false;
  };
  void read(std::size_t block);
  void choose();

  const NameList* list_ = nullptr;
  std::vector<Cursor> cursors_;
  std::size_t chosen_ = 0;
  std::string_view current_;
  std::size_t left_ = 0;  // names not yet handed out, the current included
};

}  // namespace pwb
