#pragma once

#include <string>
#include <string_view>

// What a terminal received from a run that showed its report as the
// console: is every control sequence whole and one the tools write, what
// text it shows, and was the terminal handed back at the end.
namespace pwb::testing::surroundings {

struct TerminalOutput {
  std::string problem;      // empty when the bytes are well formed
  bool cutAtEnd = false;    // the last sequence stops short (a killed run)
  std::string text;         // the characters shown, in the order written
  bool prepared = false;    // the cursor was hidden for the report
  bool handedBack = false;  // it ends with the region reset, cursor shown
  int handBackColumn = 0;   // where that leaves the cursor
};

TerminalOutput readTerminalOutput(std::string_view bytes);

// The characters a report shows on the console: its line ends dropped,
// control bytes and bytes above 7Fh as "?". A NUL (which no report holds)
// stays, as the stand-in for a digit of a failure's location.
std::string shownText(std::string_view report);

// What a terminal in its line mode shows for the redirected form: each LF
// it receives as CR LF.
std::string withTerminalLineEnds(std::string_view report);

}  // namespace pwb::testing::surroundings
