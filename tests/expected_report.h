#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The redirected report as the tools must print it, built from the layout
// rules alone: the tests compare the real report with these.
namespace pwb::testing {

// Lays out print items as the report does: an item is never split, one that
// does not fit the rest of a started line begins the next, and a zone is 14
// columns wide, the next zone only where it fits whole into the 80 columns.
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

// A name in a zone at the start of a line, with the zone's blanks after it.
std::string zone(std::string_view name);
// A marker position as objrub prints it: the last six hexadecimal digits,
// right-aligned in six columns.
std::string field(std::int64_t position);

void printObjrubHeader(ReportLayout& report, std::string_view pattern,
                       int count);
void printModsetHeader(ReportLayout& report, std::string_view directory,
                       int makefiles, int statusFiles, std::string_view word);

// The same, from the start of a report.
std::string objrubHeader(std::string_view pattern, int count);
std::string modsetHeader(std::string_view directory, int makefiles,
                         int statusFiles, std::string_view word = "DEBUG");
// A row of modset's table; without a status file its zone stays empty.
std::string modsetRow(std::string_view makefileName, std::string_view result,
                      std::string_view statusName = "",
                      std::string_view statusResult = "");

inline constexpr std::string_view modsetUpdated = "UPDATED";
inline constexpr std::string_view modsetUnchanged = "  n/c  ";

}  // namespace pwb::testing
