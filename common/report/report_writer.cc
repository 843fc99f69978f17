#include "common/report/report_writer.h"

namespace pwb {

ReportWriter::ReportWriter(ReportDestination& destination,
                           FailureHandler& failures)
    : destination_(destination), failures_(failures) {}

void ReportWriter::printLine(std::string_view text) {
  printItem(text);
  destination_.newLine();
}

void ReportWriter::printRunOn(std::string_view text) { printItem(text); }

void ReportWriter::printZone(std::string_view text) {
  printItem(text);
  advanceZone();
}

void ReportWriter::printNumber(std::int32_t n) { printItem(numberItem(n)); }

void ReportWriter::printRunOnEach(std::string_view fields, std::size_t width) {
  // As printItem item by item: the items that fit the rest of the line go
  // out together, and one that does not begins the next line.
  const auto w = static_cast<long>(width);
  while (fields.size() >= width && width > 0) {
    long p = destination_.position();
    if (p > 0 && w > lineWidth - p) {
      destination_.newLine();
      p = 0;
    }
    const long fit = std::max(1L, (lineWidth - p) / w);
    const auto count = static_cast<std::size_t>(
        std::min<long>(fit, static_cast<long>(fields.size() / width)));
    destination_.writeCharacters(fields.substr(0, count * width));
    fields.remove_prefix(count * width);
  }
}

void ReportWriter::setColour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    failures_.failRun(badColourNumber, Step::settingColour,
                      {"", "cannot show the report", "no such colour"});
  destination_.setAttribute(textAttribute(foreground, background));
}

void ReportWriter::clearScreen() { destination_.clearScreen(); }

void ReportWriter::printItem(std::string_view text) {
  // An item that does not fit the rest of a started line begins a new one;
  // on an empty line it is written whatever its length.
  const int p = destination_.position();
  if (p > 0 && static_cast<long>(destination_.columns(text)) > lineWidth - p)
    destination_.newLine();
  destination_.writeCharacters(text);
}

void ReportWriter::advanceZone() {
  // The next zone must fit whole into the line, so column 71 is never used.
  const int p = destination_.position();
  const int blanks = zoneWidth - p % zoneWidth;
  if (p + blanks + zoneWidth <= lineWidth) {
    destination_.writeCharacters(std::string(blanks, ' '));
  } else {
    destination_.newLine();
  }
}

std::string hexText(std::uint32_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  char text[8];
  int length = 0;
  do {
    text[7 - length++] = digits[n & 0xF];
    n >>= 4;
  } while (n != 0);
  return std::string(text + 8 - length, length);
}

std::string numberItem(std::int32_t n) {
  const bool negative = n < 0;
  // Widened first, so that the most negative value has a magnitude.
  const std::int64_t magnitude = negative ? -static_cast<std::int64_t>(n) : n;
  std::string item(1, negative ? '-' : ' ');
  item += std::to_string(magnitude);
  item += ' ';
  return item;
}

std::uint8_t textAttribute(int foreground, int background) {
  return static_cast<std::uint8_t>((background % 8) * 16 + foreground % 16 +
                                   (foreground >= 16 ? 128 : 0));
}

}  // namespace pwb
