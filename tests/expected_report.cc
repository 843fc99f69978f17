/*
 * Builds the text that a report should have, piece by piece, so that it can be compared with real
 * output. Each public call of ReportLayout goes through item, which wraps by the current column,
 * and then append, which adds the bytes and records the new length as a boundary. The header
 * functions make their calls in printing order, since each wrap depends on the column the earlier
 * pieces left.
 */
#include "tests/expected_report.h"

namespace pwb::testing {

namespace {

constexpr long lineWidth = 80;
constexpr std::size_t zoneWidth = 14;

}  // namespace

void ReportLayout::item(std::string_view text) {
  // A line longer than the width (one long item) takes no second item.
  const auto used = static_cast<long>(column_);
  // Signed arithmetic matters: after an item of 90 characters the room left is -10, which unsigned
  // would turn into a huge number. At column 75, 5 characters still fit and 6 wrap.
  if (used > 0 && static_cast<long>(text.size()) > lineWidth - used) newLine();
  append(text);
  column_ += text.size();
}

void ReportLayout::newLine() {
  append("\r\n");
  column_ = 0;
}

// Leaves column_ to the caller, as the CR LF must not count as columns. An empty piece still
// records a boundary, equal to the one before.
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
  // Never 0: an item ending at column 14 gets 14 blanks, up to 28. From column 56 the next zone
  // would start at 70 and end at 84, past 80, so the line ends instead.
  const std::size_t blanks = zoneWidth - column_ % zoneWidth;
  if (column_ + blanks + zoneWidth <= static_cast<std::size_t>(lineWidth)) {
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

void printObjrubHeader(ReportLayout& report, std::string_view pattern,
                       int makefiles) {
  report.line("OBJRUB 1.00 15-Nov-93");
  report.runOn("Using ");
  report.line(pattern);
  report.runOn("Cleaning");
  report.number(makefiles);
  report.runOn("PWB project make files, Library template, of ");
  report.line("#$(OBJS)");
  report.line("");
}

void printModsetHeader(ReportLayout& report, std::string_view directory,
                       int makefiles, int statusFiles,
                       std::string_view modeWord) {
  report.line("MODSET 1.00 20-Jun-94");
  report.runOn("Checking");
  report.number(makefiles);
  report.runOn(".MAK &");
  report.number(statusFiles);
  report.line(".STS PWB project files");
  report.runOn("All ");
  report.runOn("\"");
  // One item, so directory and mask wrap together, while the quotes are items of their own and can
  // stay on another line.
  report.runOn(std::string(directory) + "*.MAK/STS");
  report.runOn("\"");
  report.runOn(" being set to ");
  report.runOn(modeWord);
  report.line(" mode");
  report.line("");
}

std::string objrubHeader(const std::string& pattern, int makefiles) {
  ReportLayout report;
  report.line("");
  printObjrubHeader(report, pattern, makefiles);
  return report.text();
}

std::string modsetHeader(const std::string& directory, int makefiles,
                         int statusFiles, const std::string& modeWord) {
  ReportLayout report;
  printModsetHeader(report, directory, makefiles, statusFiles, modeWord);
  return report.text();
}

std::string foreignLineEndsNote(std::string_view program, std::string_view path,
                                bool lfAlone, bool crAlone) {
  // A control byte of a name shows as "?" there, as on a terminal.
  std::string shown(path);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  std::string note = std::string(program) + ": " + shown;
  note += ": lines end in ";
  note += lfAlone && crAlone ? "LF alone and in CR alone"
          : lfAlone          ? "LF alone"
                             : "CR alone";
  note += ", not CR LF";
  if (lfAlone) note += "; LF alone ends no line";
  note += crAlone ? " (convert with mac2unix, then unix2dos)\n"
                  : " (convert with unix2dos)\n";
  return note;
}

}  // namespace pwb::testing
