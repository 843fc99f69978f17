/*
 * Changes directory entries straight in a FAT image file. An edit reads the whole image into
 * memory, takes the disk's layout from the boot sector, walks from the root directory to the entry
 * of the path, alters the copy and writes back just the 32-byte entries it touched. Places are
 * byte offsets from the start of the image, good for both the copy and the file, so no edit may
 * change the copy's length. Failures are thrown.
 */
#include "tests/fat_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/program_runner.h"

namespace pwb::testing {

namespace {

constexpr std::size_t entrySize = 32;
constexpr std::uint8_t longNameAttributes = 0x0F;
constexpr std::uint8_t volumeLabel = 0x08;
constexpr std::uint8_t directoryAttribute = 0x10;
constexpr unsigned char deletedMark = 0xE5;

// A directory entry found by its name: where its entries stand in the
// image.
struct Entry {
  std::string name;
  std::vector<std::size_t> longNameEntries;
  std::size_t shortEntry = 0;
  bool directory = false;
  std::uint32_t cluster = 0;
};

std::string raised(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The image's boot sector and the layout it gives.
class FatVolume {
 public:
  explicit FatVolume(std::string bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < 512) throw std::runtime_error("no FAT boot sector");
    bytesPerSector_ = u16(11);
    sectorsPerCluster_ = u8(13);
    const std::uint32_t reserved = u16(14);
    const std::uint32_t fats = u8(16);
    rootEntries_ = u16(17);
    // A 16-bit count of zero means that the count stands in the 32-bit field; the same goes for
    // the size of a FAT below.
    const std::uint32_t total = u16(19) != 0 ? u16(19) : u32(32);
    const std::uint32_t fatSize = u16(22) != 0 ? u16(22) : u32(36);
    const std::uint32_t rootSectors =
        (rootEntries_ * 32 + bytesPerSector_ - 1) / bytesPerSector_;
    fatOffset_ = std::size_t{reserved} * bytesPerSector_;
    rootOffset_ =
        (std::size_t{reserved} + std::size_t{fats} * fatSize) * bytesPerSector_;
    firstDataSector_ = reserved + fats * fatSize + rootSectors;
    const std::uint32_t clusters =
        (total - firstDataSector_) /
        std::max<std::uint32_t>(1, sectorsPerCluster_);
    // The number of clusters alone decides the FAT type. With 1 reserved sector, 2 FATs of 9 and
    // 14 root sectors, data starts at sector 33; 2880 sectors less 33, at one per cluster, make
    // 2847 clusters, hence FAT12.
    bits_ = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    rootCluster_ = bits_ == 32 ? u32(44) : 0;
  }

  std::string& bytes() { return bytes_; }

  // The entry of `path`, walking down from the root directory.
  Entry find(const std::string& path) const {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) components.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    if (components.empty()) throw std::runtime_error("no path");
    std::uint32_t cluster = rootCluster_;
    for (std::size_t i = 0; i < components.size(); ++i) {
      bool found = false;
      for (const Entry& entry : entries(cluster)) {
        if (raised(entry.name) != raised(components[i])) continue;
        // The last component may be a file or a directory; one before it must be a directory, or
        // the walk ends as not found.
        if (i + 1 == components.size()) return entry;
        if (!entry.directory) break;
        cluster = entry.cluster;
        found = true;
        break;
      }
      if (!found) throw std::runtime_error(path + " not found in the image");
    }
    throw std::runtime_error(path + " not found in the image");
  }

 private:
  // The cast keeps bytes from 0x80 up from turning negative, and at() throws for a place beyond
  // the end of the image.
  std::uint32_t u8(std::size_t at) const {
    return static_cast<unsigned char>(bytes_.at(at));
  }
  std::uint32_t u16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
  std::uint32_t u32(std::size_t at) const {
    return u16(at) | u16(at + 2) << 16;
  }

  // Gives the next cluster of the chain, or 0 at an end-of-chain mark, which stops the loop in
  // entryOffsets().
  std::uint32_t nextCluster(std::uint32_t cluster) const {
    switch (bits_) {
      case 12: {
        // Two entries share three bytes, so entry n starts at byte n * 3 / 2. Cluster 2 reads at
        // byte 3 and takes the low 12 bits; cluster 3 reads at byte 4 and takes the high 12.
        const std::uint32_t pair = u16(fatOffset_ + cluster + cluster / 2);
        const std::uint32_t next = cluster & 1 ? pair >> 4 : pair & 0xFFF;
        return next >= 0xFF8 ? 0 : next;
      }
      case 16: {
        const std::uint32_t next = u16(fatOffset_ + std::size_t{cluster} * 2);
        return next >= 0xFFF8 ? 0 : next;
      }
      default: {
        const std::uint32_t next =
            u32(fatOffset_ + std::size_t{cluster} * 4) & 0x0FFFFFFF;
        return next >= 0x0FFFFFF8 ? 0 : next;
      }
    }
  }

  // Where the entries of a directory stand: cluster 0 is the fixed root
  // directory of FAT12 and FAT16.
  std::vector<std::size_t> entryOffsets(std::uint32_t cluster) const {
    std::vector<std::size_t> offsets;
    if (cluster == 0) {
      for (std::size_t i = 0; i < rootEntries_; ++i)
        offsets.push_back(rootOffset_ + i * entrySize);
      return offsets;
    }
    const std::size_t clusterBytes =
        std::size_t{sectorsPerCluster_} * bytesPerSector_;
    // Cluster numbers begin at 2, so 0 and 1 end the chain; the guard ends one that runs in a
    // circle.
    for (int guard = 0; cluster >= 2 && guard < 1 << 20; ++guard) {
      const std::size_t start =
          (firstDataSector_ + std::size_t{cluster - 2} * sectorsPerCluster_) *
          bytesPerSector_;
      for (std::size_t at = 0; at < clusterBytes; at += entrySize)
        offsets.push_back(start + at);
      cluster = nextCluster(cluster);
    }
    return offsets;
  }

  // The characters of one long-name entry.
  std::string longNamePiece(std::size_t at) const {
    std::string piece;
    // The 13 UTF-16 units lie in runs of 5, 6 and 2 with other fields between them. A zero unit
    // ends the name and 0xFFFF fills the rest; a unit from 0x100 up becomes '?', so a path must
    // spell it that way to match.
    for (const std::size_t offset :
         {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
      const std::uint32_t unit = u16(at + offset);
      if (unit == 0 || unit == 0xFFFF) break;
      piece += static_cast<char>(unit < 0x100 ? unit : '?');
    }
    return piece;
  }

  // "NAME.EXT" of a short entry, as DOS shows it.
  std::string shortName(std::size_t at) const {
    auto trimmed = [](std::string text) {
      return text.erase(text.find_last_not_of(' ') + 1);
    };
    std::string name = trimmed(bytes_.substr(at, 8));
    const std::string extension = trimmed(bytes_.substr(at + 8, 3));
    if (!extension.empty()) {
      name += '.';
      name += extension;
    }
    // A name that begins with 0xE5 is stored with 0x05, because 0xE5 there would mark the entry as
    // deleted.
    if (u8(at) == 0x05) name[0] = static_cast<char>(deletedMark);
    return name;
  }

  // Long-name entries stand before the short entry they belong to, so they are gathered in
  // `pending` and `longName` until that entry comes.
  std::vector<Entry> entries(std::uint32_t cluster) const {
    std::vector<Entry> found;
    Entry pending;
    // The long name comes last piece first.
    std::string longName;
    for (const std::size_t at : entryOffsets(cluster)) {
      const std::uint32_t first = u8(at);
      if (first == 0) break;
      const std::uint32_t attributes = u8(at + 11);
      // The long-name value contains the volume label bit, so it has to be tested before that bit
      // is.
      if (attributes == longNameAttributes && first != deletedMark) {
        longName.insert(0, longNamePiece(at));
        pending.longNameEntries.push_back(at);
        continue;
      }
      // Deleted entries and volume labels are passed over, yet they still clear what was gathered,
      // so that a leftover long name does not stick to the next file.
      if (first != deletedMark && (attributes & volumeLabel) == 0) {
        Entry entry = pending;
        entry.shortEntry = at;
        entry.directory = (attributes & directoryAttribute) != 0;
        entry.cluster = u16(at + 26) | (bits_ == 32 ? u16(at + 20) << 16 : 0);
        // A file with a long name goes by that alone; find() does not match its short name.
        entry.name = longName.empty() ? shortName(at) : longName;
        if (entry.name != "." && entry.name != "..") found.push_back(entry);
      }
      pending = Entry();
      longName.clear();
    }
    return found;
  }

  std::string bytes_;
  std::uint32_t bytesPerSector_ = 512;
  std::uint32_t sectorsPerCluster_ = 1;
  std::uint32_t rootEntries_ = 0;
  std::size_t fatOffset_ = 0;
  std::size_t rootOffset_ = 0;
  std::uint32_t firstDataSector_ = 0;
  std::uint32_t rootCluster_ = 0;
  int bits_ = 16;
};

// Writes the given entries of `volume` back into the image file.
void writeEntries(const std::string& image, FatVolume& volume,
                  const std::vector<std::size_t>& offsets) {
  const int fd = ::open(image.c_str(), O_WRONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + image);
  bool written = true;
  // The first failed or short write stops the ones after it; entries written before it stay
  // changed.
  for (std::size_t at : offsets)
    written = written && ::pwrite(fd, volume.bytes().data() + at, entrySize,
                                  static_cast<off_t>(at)) ==
                             static_cast<ssize_t>(entrySize);
  // fsync stands first in the condition so that it runs after a failed write too.
  written = ::fsync(fd) == 0 && written;
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + image);
}

}  // namespace

void addFatAttributes(const std::string& image, const std::string& path,
                      std::uint8_t attributes) {
  FatVolume volume(readWholeFile(image));
  const Entry entry = volume.find(path);
  char& held = volume.bytes()[entry.shortEntry + 11];
  held = static_cast<char>(static_cast<unsigned char>(held) | attributes);
  writeEntries(image, volume, {entry.shortEntry});
}

void keepOnlyShortName(const std::string& image, const std::string& path,
                       const std::string& shortName) {
  FatVolume volume(readWholeFile(image));
  const Entry entry = volume.find(path);
  // The mark frees each entry where it stands, so no other entry moves.
  for (std::size_t at : entry.longNameEntries)
    volume.bytes()[at] = static_cast<char>(deletedMark);
  const std::size_t dot = shortName.find('.');
  // Without a dot, substr takes the whole name and the extension stays empty. "hello.mak" is
  // stored as "HELLO   MAK"; parts longer than 8 and 3 characters are cut.
  std::string base = raised(shortName.substr(0, dot));
  std::string extension =
      dot == std::string::npos ? "" : raised(shortName.substr(dot + 1));
  base.resize(8, ' ');
  extension.resize(3, ' ');
  volume.bytes().replace(entry.shortEntry, 11, base + extension);
  // No lower-case flags of later systems: DOS knows only capitals.
  volume.bytes()[entry.shortEntry + 12] = 0;
  std::vector<std::size_t> changed = entry.longNameEntries;
  changed.push_back(entry.shortEntry);
  writeEntries(image, volume, changed);
}

}  // namespace pwb::testing
