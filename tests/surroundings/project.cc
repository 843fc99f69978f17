#include "tests/surroundings/project.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "tests/expected_trace.h"
#include "tests/program_runner.h"
#include "tests/reference_model.h"

namespace pwb::testing::surroundings {

namespace {

std::size_t below(Random& random, std::size_t n) {
  return n == 0 ? 0 : static_cast<std::size_t>(random() % n);
}

bool oneIn(Random& random, std::size_t n) { return below(random, n) == 0; }

std::string printable(Random& random, std::size_t length) {
  static constexpr std::string_view characters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      " =$()#.:/\\-_\"*\t";
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    text += characters[below(random, characters.size())];
  return text;
}

// Any bytes but CR and Ctrl-Z, which would end the line or the data.
std::string binary(Random& random, std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<char>(below(random, 256));
    if (c == '\r' || c == '\x1a') c = '\0';
    bytes += c;
  }
  return bytes;
}

// NUL bytes put into a text leave its text as it is.
std::string withNuls(Random& random, std::string text) {
  const std::size_t count = 1 + below(random, 4);
  for (std::size_t i = 0; i < count; ++i) {
    // One draw a statement: the order of a call's arguments is the
    // compiler's, and a seed must make the same project everywhere.
    const std::size_t at = below(random, text.size() + 1);
    text.insert(at, 1 + below(random, 3), '\0');
  }
  return text;
}

constexpr std::string_view marker = "#$(OBJS)";
constexpr std::string_view markerLookAlikes[] = {
    "#$(OBJS) ",        " #$(OBJS)", "#$(objs)",  "#$(OBJS",
    "#$(OBJS)#$(OBJS)", "#$(OBJ)",   "#$(OBJS)\t"};
constexpr std::string_view settings[] = {"DEBUG = 0", "DEBUG = 1",
                                         "    build: macro DEBUG \"0\"",
                                         "    build: macro DEBUG \"1\""};
constexpr std::string_view settingLookAlikes[] = {
    "DEBUG=0",
    "DEBUG = 0 ",
    "debug = 0",
    "DEBUG = 01",
    " DEBUG = 1",
    "   build: macro DEBUG \"0\"",
    "    build: macro DEBUG \"1\" ",
    "    build: macro debug \"0\""};

// The text of one line: mostly plain text, the lines the tools look for and
// lines nearly like them, and now and then odd bytes or a long line.
std::string lineText(Random& random) {
  const std::size_t kind = below(random, 100);
  if (kind < 40) return printable(random, below(random, 70));
  if (kind < 52) return std::string(marker);
  if (kind < 55) return withNuls(random, std::string(marker));
  if (kind < 60)
    return std::string(
        markerLookAlikes[below(random, std::size(markerLookAlikes))]);
  if (kind < 72)
    return std::string(settings[below(random, std::size(settings))]);
  if (kind < 74)
    return withNuls(random,
                    std::string(settings[below(random, std::size(settings))]));
  if (kind < 79)
    return std::string(
        settingLookAlikes[below(random, std::size(settingLookAlikes))]);
  if (kind < 86) return binary(random, 1 + below(random, 40));
  if (kind < 90) {
    // A line feed inside the text, and a CR right after one, stay text.
    std::string text = printable(random, below(random, 10));
    text += oneIn(random, 2) ? "\n" : "\n\r";
    text += printable(random, 5);
    return text;
  }
  if (kind < 93) return std::string(1 + below(random, 20), '\0');
  if (kind < 99) return printable(random, 100 + below(random, 1000));
  // A long line now and then, across the scan's blocks.
  if (oneIn(random, 4)) return printable(random, 8000 + below(random, 24000));
  return printable(random, 100 + below(random, 200));
}

std::string lineEnd(Random& random) {
  const std::size_t kind = below(random, 20);
  if (kind < 15) return "\r\n";
  if (kind < 19) return "\r";
  return "\r\n\r\n";
}

std::size_t lineCount(Random& random, bool manyFiles) {
  const std::size_t size = below(random, 100);
  if (size < 25) return below(random, 4);
  if (manyFiles || size < 80) return 4 + below(random, 40);
  if (size < 96) return 40 + below(random, 600);
  return 2000 + below(random, 6000);
}

std::string fileContent(Random& random, bool manyFiles) {
  std::string bytes;
  const std::size_t lines = lineCount(random, manyFiles);
  // Now and then a run of NULs pages long, among the lines: laid out, its
  // whole pages are a hole of a sparse file.
  const std::size_t holeAt =
      oneIn(random, 10) ? below(random, lines + 1) : lines + 1;
  for (std::size_t i = 0; i < lines; ++i) {
    if (i == holeAt) {
      // Markers of one block on both sides of it, now and then: the
      // lines around a hole are rewritten without writing the hole back.
      const bool amongMarkers = oneIn(random, 2);
      const std::string markers =
          amongMarkers
              ? std::string(marker) + "\r\n" + std::string(marker) + "\r\n"
              : std::string();
      bytes += markers;
      bytes +=
          std::string(amongMarkers ? 2 * filePage + below(random, 4 * filePage)
                                   : filePage + below(random, 40 * filePage),
                      '\0');
      bytes += lineEnd(random) + markers;
    }
    bytes += lineText(random);
    // The last line goes without a line end now and then.
    if (i + 1 < lines || !oneIn(random, 4)) bytes += lineEnd(random);
  }
  if (oneIn(random, 10)) {
    // The data ends at a Ctrl-Z; what follows it, markers included, is no
    // data.
    bytes += '\x1a';
    if (oneIn(random, 2)) bytes += std::string(marker) + "\r\nDEBUG = 0\r\n";
  }
  return bytes;
}

// Marker and setting lines of `bytes` whose text is split by a run of
// NULs pages long, whose whole pages are a hole once laid out: a hole
// inside a line that is rewritten, on any file system (4 KiB of blocks)
// or only on one of 1 KiB blocks. A few in a file: each makes it longer
// by kibibytes, and a change to a long file is judged over many lengths
// its scan may see.
void splitByHoles(Random& random, std::string& bytes, int percent) {
  constexpr int mostSplitLines = 4;
  int split = 0;
  // From the last line back, so that the places of those before stay.
  ReferenceScan scan = referenceLines(bytes);
  std::reverse(scan.lines.begin(), scan.lines.end());
  for (const ReferenceLine* line = scan.lines.data();
       line != scan.lines.data() + scan.lines.size(); ++line) {
    const bool found = line->text == marker ||
                       std::find(std::begin(settings), std::end(settings),
                                 line->text) != std::end(settings);
    if (!found || line->length != static_cast<std::int64_t>(line->text.size()))
      continue;
    if (below(random, 100) >= static_cast<std::size_t>(percent)) continue;
    if (++split > mostSplitLines) break;
    const std::size_t at = 1 + below(random, line->text.size() - 1);
    const std::size_t nuls = oneIn(random, 2)
                                 ? 2 * filePage + below(random, 2 * filePage)
                                 : 8 * filePage + below(random, 8 * filePage);
    bytes.insert(static_cast<std::size_t>(line->position - 1) + at, nuls, '\0');
  }
}

std::string baseName(Random& random) {
  static constexpr std::string_view plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  static constexpr std::string_view odd = " ~-'!\xe9\x7f";
  std::string name;
  const std::size_t length = 1 + below(random, 8);
  for (std::size_t i = 0; i < length; ++i) {
    char c = plain[below(random, plain.size())];
    if (oneIn(random, 4) && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (oneIn(random, 30)) c = odd[below(random, odd.size())];
    name += c;
  }
  return name;
}

std::string extension(Random& random) {
  static constexpr std::string_view listed[] = {".MAK", ".STS", ".mak",
                                                ".sts", ".Mak", ".sTs"};
  static constexpr std::string_view others[] = {
      "", ".TXT", ".MAKE", ".MA", ".BAK", ".STS.BAK", ".MAK~"};
  if (oneIn(random, 8))
    return std::string(others[below(random, std::size(others))]);
  return std::string(listed[below(random, std::size(listed))]);
}

std::size_t fileCount(Random& random) {
  const std::size_t kind = below(random, 100);
  if (kind < 3) return 0;
  if (kind < 50) return 1 + below(random, 8);
  if (kind < 80) return 9 + below(random, 50);
  return 200 + below(random, 500);
}

}  // namespace

std::string inDirectory(const std::string& directory, const std::string& name) {
  std::string path = directory;
  path += '/';
  path += name;
  return path;
}

std::string generateLines(Random& random, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += lineText(random);
  bytes += lineEnd(random);
  return bytes;
}

Project generateProject(Random& random, const ProjectShape& shape) {
  Project project;
  const std::size_t count = fileCount(random);
  const bool manyFiles = count > 100;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = baseName(random);
    name += extension(random);
    if (oneIn(random, 25)) name.insert(0, 1, '.');  // hidden: never listed
    std::string bytes = fileContent(random, manyFiles);
    if (below(random, 100) <
        static_cast<std::size_t>(shape.filesWithSplitLinesPercent))
      splitByHoles(random, bytes, shape.splitLinesPercent);
    if (below(random, 100) <
        static_cast<std::size_t>(shape.settingAmongMarkersPercent)) {
      const std::string setting(settings[below(random, 2)]);
      bytes.insert(0, std::string(marker) + "\r\n" + setting + "\r\n" +
                          std::string(marker) + "\r\n" + std::string(marker) +
                          "\r\n");
    }
    project.files[name] = std::move(bytes);
  }
  if (!project.files.empty() && oneIn(random, 12)) {
    // A line past the limit of 32766 characters ends the run with error 5.
    auto file = project.files.begin();
    std::advance(file, static_cast<long>(below(random, project.files.size())));
    std::string& bytes = file->second;
    std::string line = "\r";
    line += printable(random, 32700 + below(random, 200));
    line += "\r\n";
    bytes.insert(below(random, bytes.size() + 1), line);
  }
  for (const char* name : {"SUB.MAK", "sub.sts"})
    if (oneIn(random, 8) && !project.files.contains(name))
      project.directories.emplace_back(name);
  return project;
}

void writeSparseFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  for (std::size_t page = 0; page * filePage < bytes.size(); ++page) {
    if (isHolePage(bytes, page)) continue;
    const std::string_view data = bytes.substr(page * filePage, filePage);
    if (::pwrite(fd, data.data(), data.size(),
                 static_cast<off_t>(page * filePage)) !=
        static_cast<ssize_t>(data.size())) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
  }
  const bool sized = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  ::close(fd);
  if (!sized) throw std::runtime_error("cannot size " + path);
}

void layOut(const Project& project, const std::string& path) {
  long long time = 1000000;
  for (const auto& [name, bytes] : project.files) {
    const std::string file = inDirectory(path, name);
    writeSparseFile(file, bytes);
    setModificationTime(file, time++);
  }
  for (const std::string& name : project.directories)
    if (::mkdir(inDirectory(path, name).c_str(), 0755) != 0)
      throw std::runtime_error("cannot make " + name);
}

DirectoryState readDirectory(const std::string& path) {
  DirectoryState state;
  DIR* directory = ::opendir(path.c_str());
  if (!directory) throw std::runtime_error("cannot list " + path);
  while (const struct dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const std::string file = inDirectory(path, name);
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      state.files[name] = readWholeFile(file);
    } else {
      state.others.push_back(name);
    }
  }
  ::closedir(directory);
  return state;
}

std::vector<std::string> fileNames(const Project& project) {
  std::vector<std::string> names;
  names.reserve(project.files.size());
  for (const auto& [name, bytes] : project.files) names.push_back(name);
  return names;
}

}  // namespace pwb::testing::surroundings
