/*
 * Turns typed text into command tails, directories and host paths, and lists the files of a
 * directory that fit a pattern. listFiles takes its directory through hostPath, filters names with
 * matchesPattern and gives the list comesBefore as its order; both compare letters through raised.
 * An unusable path goes to calls_.fail, while a missing directory or foreign line ends are only
 * noted, to be asked for later.
 */
#include "common/files/project_files.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/files/failure_numbers.h"

namespace pwb {

namespace {

// Only ASCII letters change, whatever the locale: 'a' (97) becomes 'A' (65).
char raised(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// The arguments "", "a" and "b\rc" join to " a b\rc" and give "a b"; blanks alone give an empty
// tail.
std::string typedCommandTail(const Console& console) {
  std::string joined;
  const std::vector<std::string> arguments = console.arguments();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  std::size_t start = 0;
  while (start < joined.size() && joined[start] == ' ') ++start;
  std::size_t end = start;
  while (end < joined.size() && joined[end] != '\r' && joined[end] != '\0')
    ++end;
  return joined.substr(start, end - start);
}

std::string commandTail(const Console& console, const PathRules& rules) {
  std::string tail = typedCommandTail(console);
  if (rules.caseInsensitiveNames)
    for (char& c : tail) c = raised(c);
  return tail;
}

std::string projectDirectory(std::string_view text, const PathRules& rules) {
  std::string directory(text.empty() ? "." : text);
  // The "." put in for an empty text also ensures that back() has a character to read. With '/' as
  // separator, "" becomes "./" and "src\" stays as it is.
  if (directory.back() != rules.separator && directory.back() != '\\')
    directory += rules.separator;
  return directory;
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
  // Iterative match with one backtrack point: linear for the patterns the
  // tools use, and never exponential for a hostile one.
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t starPattern = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || raised(pattern[p]) == raised(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // A star first stands for nothing; each later mismatch returns here and lets it take one
      // more character. For "aab" against "*ab", the second 'a' fails against 'b', so the star
      // takes the first 'a' and "ab" then matches.
      starPattern = p++;
      starName = n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool comesBefore(std::string_view left, std::string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so bytes from 0x80 up come after ASCII even where char is signed.
    const auto l = static_cast<unsigned char>(raised(left[i]));
    const auto r = static_cast<unsigned char>(raised(right[i]));
    if (l != r) return l < r;
  }
  if (left.size() != right.size()) return left.size() < right.size();
  // "A" and "a" tie up to here; the bytes decide, so two different names never count as equal.
  return left < right;
}

ProjectFiles::ProjectFiles(FileSystem& fileSystem, FailureHandler& failures,
                           std::function<void()> beforeWriting)
    : calls_(fileSystem, failures),
      rules_(fileSystem.pathRules()),
      beforeWriting_(std::move(beforeWriting)) {}

void ProjectFiles::noteForeignLineEnds(std::string_view path,
                                       ForeignLineEnds ends) noexcept {
  // An exception leaving a noexcept function would end the program.
  try {
    foreignLineEnds_.push_back({std::string(path), ends});
  } catch (const std::bad_alloc&) {
  }
}

void ProjectFiles::prepareForWriting() {
  // Calling an empty std::function throws, and the constructor's default is an empty one.
  if (beforeWriting_) beforeWriting_();
}

std::string ProjectFiles::hostPath(std::string_view text) {
  // Without drives, a drive letter names a drive that is not there.
  const FileCall given{Step::directoryGiven, FileOperation::listing,
                       "cannot reach"};
  if (!rules_.driveLetters && text.size() >= 2 && text[1] == ':')
    calls_.fail(noDriveNumber, given, text, "this system has no drives");
  std::string path(text);
  for (char& c : path) {
    // The path is not shown: its control byte could speak to a terminal.
    if (static_cast<unsigned char>(c) < 0x20)
      calls_.fail(badPathNumber,
                  {Step::directoryGiven, FileOperation::listing,
                   "cannot reach the path given"},
                  "", "it holds a control character");
    // Both kinds of slash are taken on every host: with '/' as separator, "a\b/c" becomes "a/b/c".
    if (isSeparator(c)) c = rules_.separator;
  }
  return path;
}

std::string ProjectFiles::hostPathOfFile(std::string_view text,
                                         const FileCall& call) {
  // The name is shown, its control byte as "?": it is no longer the path
  // the user typed, and the user needs to know which file it is.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20)
      calls_.fail(badPathNumber, call, text,
                  "its name holds a control character");
  // No control byte is left for hostPath to find, so only a drive letter can still fail there.
  return hostPath(text);
}

FileList ProjectFiles::listFiles(std::string_view directory,
                                 std::string_view pattern) {
  const std::string path = hostPath(directory);
  FileList names(comesBefore);
  const bool dotNamesHidden = rules_.dotNamesHidden;
  const auto wanted = [pattern, dotNamesHidden](std::string_view name) {
    // The test for an empty name must come first, as front() needs a character. Where dot names
    // are hidden, even a pattern that begins with a dot finds none.
    return !name.empty() && (!dotNamesHidden || name.front() != '.') &&
           matchesPattern(name, pattern);
  };
  bool found = true;
  calls_.list(path, wanted, names, found, directory);
  if (!found && !missingDirectory_) missingDirectory_ = std::string(directory);
  return names;
}

}  // namespace pwb
