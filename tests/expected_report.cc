#include "tests/expected_report.h"

#include <cstdio>
#include <string>

namespace pwb::testing {

namespace {

constexpr std::size_t lineWidth = 80;
constexpr std::size_t zoneWidth = 14;

}  // namespace

void ReportLayout::item(std::string_view text) {
  // A line longer than the width (one long item) takes no second item.
  const auto used = static_cast<long>(column_);
  if (used > 0 &&
      static_cast<long>(text.size()) > static_cast<long>(lineWidth) - used)
    newLine();
  append(text);
  column_ += text.size();
}

void ReportLayout::newLine() {
  append("\r\n");
  column_ = 0;
}

void ReportLayout::append(std::string_view piece) {
  text_ += piece;
  boundaries_.push_back(text_.size());
}

void ReportLayout::line(std::string_view text) {
  item(text);
  newLine();
}

void ReportLayout::runOn(std::string_view text) { item(text); }

void ReportLayout::zone(std::string_view text) {
  item(text);
  const std::size_t blanks = zoneWidth - column_ % zoneWidth;
  if (column_ + blanks + zoneWidth <= lineWidth) {
    append(std::string(blanks, ' '));
    column_ += blanks;
  } else {
    newLine();
  }
}

void ReportLayout::number(long n) {
  std::string text = n < 0 ? "-" : " ";
  text += std::to_string(n < 0 ? -n : n);
  text += ' ';
  item(text);
}

std::string zone(std::string_view name) {
  std::string item(name);
  item.resize(((name.size() / zoneWidth) + 1) * zoneWidth, ' ');
  return item;
}

std::string field(std::int64_t position) {
  char text[24];
  std::snprintf(text, sizeof text, "%6llX",
                static_cast<unsigned long long>(position));
  const std::string padded = text;
  return padded.substr(padded.size() - 6);
}

void printObjrubHeader(ReportLayout& report, std::string_view pattern,
                       int count) {
  report.line("OBJRUB 1.00 15-Nov-93");
  report.runOn("Using ");
  report.line(pattern);
  report.runOn("Cleaning");
  report.number(count);
  report.runOn("PWB project make files, Library template, of ");
  report.line("#$(OBJS)");
  report.line("");
}

void printModsetHeader(ReportLayout& report, std::string_view directory,
                       int makefiles, int statusFiles, std::string_view word) {
  report.line("MODSET 1.00 20-Jun-94");
  report.runOn("Checking");
  report.number(makefiles);
  report.runOn(".MAK &");
  report.number(statusFiles);
  report.line(".STS PWB project files");
  report.runOn("All ");
  report.runOn("\"");
  report.runOn(std::string(directory) + "*.MAK/STS");
  report.runOn("\"");
  report.runOn(" being set to ");
  report.runOn(word);
  report.line(" mode");
  report.line("");
}

std::string objrubHeader(std::string_view pattern, int count) {
  ReportLayout report;
  report.line("");
  printObjrubHeader(report, pattern, count);
  return report.text();
}

std::string modsetHeader(std::string_view directory, int makefiles,
                         int statusFiles, std::string_view word) {
  ReportLayout report;
  printModsetHeader(report, directory, makefiles, statusFiles, word);
  return report.text();
}

std::string modsetRow(std::string_view makefileName, std::string_view result,
                      std::string_view statusName,
                      std::string_view statusResult) {
  ReportLayout report;
  report.zone(makefileName);
  report.zone(result);
  report.zone(statusName);
  if (!statusName.empty()) report.zone(statusResult);
  report.line("");
  return report.text();
}

}  // namespace pwb::testing
