#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pwb::testing {

// The reports the tools must print, written out independently of the code
// that prints them.

// The redirected report's layout, from its rules alone: an item is never
// split, one that does not fit the rest of a started line begins the next,
// and a zone is 14 columns wide, the next zone only where it fits whole
// into the 80 columns.
class ReportLayout {
 public:
  void line(std::string_view text);
  void runOn(std::string_view text);
  void zone(std::string_view text);
  // A sign position, the digits, a blank.
  void number(long n);

  const std::string& text() const { return text_; }
  // The report's length after each piece it is written in: an item, a line
  // end, a zone's blanks.
  const std::vector<std::size_t>& boundaries() const { return boundaries_; }

 private:
  void item(std::string_view text);
  void newLine();
  void append(std::string_view piece);

  std::string text_;
  std::vector<std::size_t> boundaries_;
  std::size_t column_ = 0;  // characters on the current line
};

// The header lines, after objrub's first empty line: for `pattern`
// ("dir/*.MAK") and `makefiles`.
void printObjrubHeader(ReportLayout& report, std::string_view pattern,
                       int makefiles);
// modset's four header lines for the project directory `directory`.
void printModsetHeader(ReportLayout& report, std::string_view directory,
                       int makefiles, int statusFiles,
                       std::string_view modeWord);

// Lines, each ended by CR LF, as PWB writes its files.
inline std::string crlfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// objrub's five header lines for `pattern` ("dir/*.MAK") and `makefiles`.
std::string objrubHeader(const std::string& pattern, int makefiles);

// modset's four header lines for the project directory `directory`.
std::string modsetHeader(const std::string& directory, int makefiles,
                         int statusFiles,
                         const std::string& modeWord = "DEBUG");

// An item printed with printZone in one of the first four zones of a line,
// with the blanks up to the next zone.
inline std::string zone(const std::string& item) {
  std::string text = item;
  text.resize((item.size() / 14 + 1) * 14, ' ');
  return text;
}

// One row of modset's report; a row without a status file ends in an
// empty zone.
inline std::string modsetRow(const std::string& makefile,
                             const std::string& makeResult,
                             const std::string& statusFile = "",
                             const std::string& statusResult = "") {
  std::string row = zone(makefile) + zone(makeResult);
  row += statusFile.empty() ? zone("") : zone(statusFile) + zone(statusResult);
  return row + "\r\n";
}

// objrub's six-character field of a marker's position: its last six
// hexadecimal digits, right-aligned.
inline std::string positionField(std::int64_t position) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%6llX",
                static_cast<unsigned long long>(position));
  const std::string text = digits;
  return text.substr(text.size() - 6);
}

// The line on standard error after a run, for a file it read whose lines
// end in LF alone, CR alone or both, never in CR LF: `program` as called
// ("objrub"), `path` as the run names the file.
std::string foreignLineEndsNote(std::string_view program, std::string_view path,
                                bool lfAlone, bool crAlone);

// The failure report's start, "\r\nError 53 occurred in module OBJRUB   at
// address ", up to the location.
inline std::string failureLineStart(int number, const std::string& module) {
  char message[32];
  std::snprintf(message, sizeof message, "Error %02d occurred", number);
  std::string field = module;
  field.resize(8, ' ');
  return "\r\n" + std::string(message) + " in module " + field + " at address ";
}

}  // namespace pwb::testing
