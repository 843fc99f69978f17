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
    // A block still taking names keeps its room for them.
    Block copy{std::make_unique_for_overwrite<char[]>(
                   block.ordered ? block.used : blockSize),
               block.used, block.ordered};
    std::memcpy(copy.bytes.get(), block.bytes.get(), block.used);
    blocks_.push_back(std::move(copy));
  }
}

NameList& NameList::operator=(const NameList& other) {
  if (this != &other) *this = NameList(other);
  return *this;
}

std::size_t NameList::headerSize(std::size_t length) {
  return length < 0x80 ? 1 : 2;
}

char* NameList::putLength(char* at, std::size_t length) {
  if (length < 0x80) {
    *at++ = static_cast<char>(length);
  } else {
    *at++ = static_cast<char>(0x80 | (length >> 8));
    *at++ = static_cast<char>(length & 0xff);
  }
  return at;
}

std::size_t NameList::lengthAt(const char* bytes, std::size_t& at) {
  std::size_t length = static_cast<unsigned char>(bytes[at++]);
  if (length >= 0x80)
    length = (length & 0x7f) << 8 | static_cast<unsigned char>(bytes[at++]);
  return length;
}

void NameList::add(std::string_view name) {
  if (name.size() > maximumNameLength)
    throw std::length_error("a file name longer than any host gives");
  const std::size_t needed = headerSize(name.size()) + name.size();
  if (blocks_.empty() || blocks_.back().ordered ||
      blockSize - blocks_.back().used < needed) {
    // Made first, so that a failure leaves the list as it was.
    Block fresh{std::make_unique_for_overwrite<char[]>(blockSize), 0, false};
    if (!blocks_.empty() && before_ != nullptr) finish();
    blocks_.push_back(std::move(fresh));
  }
  Block& block = blocks_.back();
  char* at = putLength(block.bytes.get() + block.used, name.size());
  std::memcpy(at, name.data(), name.size());
  block.used += needed;
  ++size_;
}

void NameList::finish() const {
  if (before_ != nullptr && !blocks_.empty() && !blocks_.back().ordered)
    order(blocks_.back());
}

void NameList::order(Block& block) const {
  const char* bytes = block.bytes.get();
  const auto nameAt = [bytes](std::size_t at) {
    const std::size_t length = lengthAt(bytes, at);
    return std::string_view(bytes + at, length);
  };
  std::vector<std::uint32_t> starts;
  for (std::size_t at = 0; at < block.used;) {
    starts.push_back(static_cast<std::uint32_t>(at));
    at += lengthAt(bytes, at);
  }
  std::sort(starts.begin(), starts.end(),
            [this, &nameAt](std::uint32_t left, std::uint32_t right) {
              return before_(nameAt(left), nameAt(right));
            });
  // What each name shares with the one before it.
  const auto shared = [](std::string_view before, std::string_view name) {
    const std::size_t most =
        std::min({before.size(), name.size(), std::size_t{255}});
    std::size_t same = 0;
    while (same < most && before[same] == name[same]) ++same;
    return same;
  };
  std::size_t size = 0;
  std::string_view before;
  for (const std::uint32_t start : starts) {
    const std::string_view name = nameAt(start);
    const std::size_t rest = name.size() - shared(before, name);
    size += 1 + headerSize(rest) + rest;
    before = name;
  }
  Block ordered{std::make_unique_for_overwrite<char[]>(size), size, true};
  char* at = ordered.bytes.get();
  before = {};
  for (const std::uint32_t start : starts) {
    const std::string_view name = nameAt(start);
    const std::size_t same = shared(before, name);
    *at++ = static_cast<char>(same);
    at = putLength(at, name.size() - same);
    std::memcpy(at, name.data() + same, name.size() - same);
    at += name.size() - same;
    before = name;
  }
  block = std::move(ordered);
}

NameList::Iterator NameList::begin() const { return Iterator(*this); }

NameList::Iterator NameList::end() const {
  Iterator end;
  end.list_ = this;
  return end;
}

std::string NameList::front() const { return std::string(*begin()); }

std::string NameList::back() const {
  std::string last;
  for (auto name = begin(); name != end(); ++name) last = *name;
  return last;
}

bool operator==(const NameList& left, const NameList& right) {
  if (left.size() != right.size()) return false;
  for (auto a = left.begin(), b = right.begin(); a != left.end(); ++a, ++b)
    if (*a != *b) return false;
  return true;
}

void PrintTo(const NameList& names, std::ostream* out) {
  *out << '{';
  const char* separator = "";
  for (auto name = names.begin(); name != names.end(); ++name) {
    *out << separator << '"' << *name << '"';
    separator = ", ";
  }
  *out << '}';
}

NameList::Iterator::Iterator(const NameList& list)
    : list_(&list), left_(list.size_) {
  list.finish();
  cursors_.resize(list.blocks_.size());
  for (std::size_t block = 0; block < cursors_.size(); ++block) read(block);
  choose();
}

void NameList::Iterator::read(std::size_t block) {
  Cursor& cursor = cursors_[block];
  const Block& from = list_->blocks_[block];
  cursor.has = cursor.next < from.used;
  if (!cursor.has) return;
  const char* bytes = from.bytes.get();
  std::size_t kept = 0;
  if (from.ordered) kept = static_cast<unsigned char>(bytes[cursor.next++]);
  const std::size_t length = lengthAt(bytes, cursor.next);
  cursor.name.resize(kept);
  cursor.name.append(bytes + cursor.next, length);
  cursor.next += length;
}

void NameList::Iterator::choose() {
  if (left_ == 0) {
    current_ = {};
    return;
  }
  const Before before = list_->before_;
  std::size_t best = cursors_.size();
  for (std::size_t block = 0; block < cursors_.size(); ++block) {
    if (!cursors_[block].has) continue;
    if (best == cursors_.size()) {
      best = block;
      // Without an order, the first block with names left holds the next.
      if (before == nullptr) break;
    } else if (before(cursors_[block].name, cursors_[best].name)) {
      best = block;
    }
  }
  chosen_ = best;
  current_ = cursors_[best].name;
}

NameList::Iterator& NameList::Iterator::operator++() {
  if (left_ == 0) return *this;
  if (--left_ > 0) read(chosen_);
  choose();
  return *this;
}

}  // namespace pwb
