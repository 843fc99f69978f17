#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/host/failure_handler.h"
#include "common/report/report_destination.h"

namespace pwb {

inline constexpr int zoneWidth = 14;
// A colour out of range ends the run with this.
inline constexpr int badColourNumber = 5;

// The run's console report: print items that are never split across lines,
// 14-column print zones, number items and colours.
class ReportWriter {
 public:
  ReportWriter(ReportDestination& destination, FailureHandler& failures);

  void printLine(std::string_view text);
  void printRunOn(std::string_view text);
  void printZone(std::string_view text);
  void printNumber(std::int32_t n);
  // `fields`, items of `width` characters each, one after the other as
  // printRunOn prints them, in one call: a file may hold millions.
  void printRunOnEach(std::string_view fields, std::size_t width);
  void setColour(int foreground, int background);
  void clearScreen();

 private:
  void printItem(std::string_view text);
  void advanceZone();

  ReportDestination& destination_;
  FailureHandler& failures_;
};

// Upper-case hexadecimal digits of n, no sign and no leading zeros.
std::string hexText(std::uint32_t n);
// A sign position, the digits of n, a blank.
std::string numberItem(std::int32_t n);
// The PC text attribute of a colour pair already checked for range.
std::uint8_t textAttribute(int foreground, int background);

}  // namespace pwb
