#include "common/host/name_list.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pwb {

NameList::NameList(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) add(name);
}

NameList::NameList(const NameList& other)
    : size_(other.size_), before_(other.before_) {
  blocks_.reserve(other.blocks_.size());
  for (const Block& block : other.blocks_) {
    Block copy{std::make_unique_for_overwrite<char[]>(blockSize), block.used};
    std::memcpy(copy.bytes.get(), block.bytes.get(), block.used);
    blocks_.push_back(std::move(copy));
  }
}

NameList& NameList::operator=(const NameList& other) {
  if (this != &other) *this = NameList(other);
  return *this;
}

void NameList::add(std::string_view name) {
  if (name.size() > maximumNameLength)
    throw std::length_error("a file name longer than any host gives");
  if (blocks_.empty() ||
      blockSize - blocks_.back().used < headerSize(name) + name.size())
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(blockSize), 0});
  put(blocks_.back(), name);
  ++size_;
  before_ = nullptr;
}

std::size_t NameList::headerSize(std::string_view name) {
  return name.size() < 0x80 ? 1 : 2;
}

void NameList::put(Block& block, std::string_view name) {
  char* at = block.bytes.get() + block.used;
  if (headerSize(name) == 1) {
    *at++ = static_cast<char>(name.size());
  } else {
    *at++ = static_cast<char>(0x80 | (name.size() >> 8));
    *at++ = static_cast<char>(name.size() & 0xff);
  }
  std::memcpy(at, name.data(), name.size());
  block.used += headerSize(name) + name.size();
}

std::string_view NameList::nameAt(const char* bytes, std::size_t& at) {
  std::size_t length = static_cast<unsigned char>(bytes[at++]);
  if (length >= 0x80)
    length = (length & 0x7f) << 8 | static_cast<unsigned char>(bytes[at++]);
  const std::string_view name(bytes + at, length);
  at += length;
  return name;
}

void NameList::sort(Before before) {
  before_ = before;
  for (Block& block : blocks_) sortBlock(block);
}

// The block's names in order, written into a block of their own; where
// each begins is all the sort holds besides.
void NameList::sortBlock(Block& block) const {
  const char* bytes = block.bytes.get();
  std::vector<std::uint32_t> starts;
  for (std::size_t at = 0; at < block.used; nameAt(bytes, at))
    starts.push_back(static_cast<std::uint32_t>(at));
  std::sort(starts.begin(), starts.end(),
            [this, bytes](std::size_t left, std::size_t right) {
              return before_(nameAt(bytes, left), nameAt(bytes, right));
            });
  Block sorted{std::make_unique_for_overwrite<char[]>(blockSize), 0};
  for (std::size_t at : starts) put(sorted, nameAt(bytes, at));
  block = std::move(sorted);
}

NameList::Iterator NameList::begin() const { return Iterator(*this); }

NameList::Iterator NameList::end() const { return Iterator(); }

std::string_view NameList::front() const { return *begin(); }

std::string_view NameList::back() const {
  std::string_view last;
  for (const std::string_view name : *this) last = name;
  return last;
}

bool operator==(const NameList& left, const NameList& right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin());
}

void PrintTo(const NameList& names, std::ostream* out) {
  *out << '{';
  const char* separator = "";
  for (const std::string_view name : names) {
    *out << separator << '"' << name << '"';
    separator = ", ";
  }
  *out << '}';
}

NameList::Iterator::Iterator(const NameList& list)
    : list_(&list), next_(list.blocks_.size(), 0), left_(list.size_) {
  if (left_ > 0) advance();
}

NameList::Iterator& NameList::Iterator::operator++() {
  if (left_ > 0 && --left_ > 0) advance();
  return *this;
}

void NameList::Iterator::advance() {
  const std::vector<Block>& blocks = list_->blocks_;
  std::size_t chosen = blocks.size();
  std::size_t at = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (next_[b] == blocks[b].used) continue;
    std::size_t end = next_[b];
    const std::string_view name = nameAt(blocks[b].bytes.get(), end);
    // Unsorted, the first block with names left holds the next one.
    if (chosen == blocks.size() || list_->before_(name, current_)) {
      chosen = b;
      current_ = name;
      at = end;
      if (list_->before_ == nullptr) break;
    }
  }
  next_[chosen] = at;
}

}  // namespace pwb
