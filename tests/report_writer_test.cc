/*
 * Checks the exact bytes a report gives when its output is redirected, and the text and colour
 * helpers beside it. Most tests hand a printing callback to a helper that runs it as a whole run
 * on a fresh fake host and returns what the host received, so no report starts from a column that
 * another one reached. The layout cases sit in a table with their bytes written out, while the
 * bulk printing call is held against the same items printed one by one. The colour range test
 * starts its own runs, because they are meant to fail.
 */
#include "common/report/report_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::runOn;

// The exit code is checked here, so a run that ends early shows as such and not just as a
// difference in bytes. It has to be an EXPECT: the ASSERT macros return without a value, which a
// function returning a string cannot do.
std::string redirected(const std::function<void(ReportWriter&)>& print) {
  FakeHost host;
  const auto result = runOn(host, [&](ToolRun& run) { print(run.report()); });
  EXPECT_EQ(result.exitCode, 0);
  return result.output;
}

std::string repeat(char c, int count) { return std::string(count, c); }

struct LayoutCase {
  const char* name;
  // GoogleTest finds this by argument lookup when it prints a parameter; without it, the case
  // would show as a dump of the struct's raw bytes.
  friend void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
  }
  std::function<void(ReportWriter&)> print;
  std::string expected;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, WritesExactBytes) {
  EXPECT_EQ(redirected(GetParam().print), GetParam().expected);
}

const std::string a6 = "AAAAAA";

// Zones are 14 columns wide and a line holds 80. An item goes on the current line when the column
// reached plus its length is at most 80; otherwise a CR LF comes first.
INSTANTIATE_TEST_SUITE_P(
    Redirected, LayoutTest,
    ::testing::Values(
        LayoutCase{"EmptyLineAtStart", [](ReportWriter& r) { r.printLine(""); },
                   "\r\n"},
        LayoutCase{"EmptyZoneAtStartAdvancesToColumn15",
                   [](ReportWriter& r) {
                     r.printZone("");
                     r.printRunOn("x");
                   },
                   repeat(' ', 14) + "x"},
        LayoutCase{"ItemThatDoesNotFitStartsNewLine",
                   [](ReportWriter& r) {
                     r.printRunOn(a6);
                     // 6 + 75 is 81, one too many, so the break comes before the item and the item
                     // itself stays whole.
                     r.printLine(repeat('B', 75));
                   },
                   a6 + "\r\n" + repeat('B', 75) + "\r\n"},
        LayoutCase{"ItemThatFitsEndsInColumn80",
                   [](ReportWriter& r) {
                     r.printRunOn(a6);
                     r.printLine(repeat('B', 74));
                   },
                   a6 + repeat('B', 74) + "\r\n"},
        LayoutCase{"HundredCharactersStayOneLine",
                   [](ReportWriter& r) { r.printLine(repeat('C', 100)); },
                   repeat('C', 100) + "\r\n"},
        LayoutCase{"LineOfExactly80ThenNewLine",
                   [](ReportWriter& r) {
                     // A full line does not break by itself: the CR LF comes from printLine alone,
                     // or an empty line would stand before the E.
                     r.printLine(repeat('D', 80));
                     r.printLine("E");
                   },
                   repeat('D', 80) + "\r\nE\r\n"},
        LayoutCase{"AfterOverlongLineEvenEmptyItemStartsNewLine",
                   [](ReportWriter& r) {
                     r.printRunOn(repeat('F', 81));
                     // Behind 81 characters even an empty item no longer fits, so this call brings
                     // the first CR LF and the printLine after it the second.
                     r.printRunOn("");
                     r.printLine("");
                   },
                   repeat('F', 81) + "\r\n\r\n"},
        LayoutCase{"ZoneAfterTwelveCharacters",
                   [](ReportWriter& r) {
                     r.printZone("ABCDEFGH.MAK");
                     r.printRunOn("|");
                   },
                   "ABCDEFGH.MAK  |"},
        LayoutCase{"ZoneAfterFourteenCharactersSkipsAWholeZone",
                   [](ReportWriter& r) {
                     // Text that ends right on a zone boundary is still padded: 14 characters fill
                     // the first zone, so the mark lands behind column 28.
                     r.printZone(repeat('G', 14));
                     r.printRunOn("|");
                   },
                   repeat('G', 14) + repeat(' ', 14) + "|"},
        LayoutCase{"ZoneEndingAt55StillAdvances",
                   [](ReportWriter& r) {
                     r.printRunOn(repeat('H', 50));
                     r.printZone("12345");
                     r.printRunOn("|");
                   },
                   repeat('H', 50) + "12345" + " |"},
        LayoutCase{"ZoneEndingAt56BreaksTheLine",
                   [](ReportWriter& r) {
                     r.printRunOn(repeat('H', 50));
                     // 50 + 6 is 56, where the fifth zone would begin, and there the line breaks
                     // instead. One character fewer, as in the case before, still gets its single
                     // blank.
                     r.printZone("123456");
                     r.printRunOn("|");
                   },
                   repeat('H', 50) + "123456\r\n|"},
        LayoutCase{"ElevenSixCharacterItemsFillTo80",
                   [](ReportWriter& r) {
                     r.printZone("");
                     // 14 + 11 * 6 is 80, so the twelfth item is the first that does not fit.
                     for (int i = 0; i < 12; ++i) r.printRunOn(a6);
                   },
                   repeat(' ', 14) +
                       [] {
                         std::string s;
                         for (int i = 0; i < 11; ++i) s += "AAAAAA";
                         return s;
                       }() +
                       "\r\nAAAAAA"},
        LayoutCase{"NumberItems",
                   [](ReportWriter& r) {
                     r.printRunOn("Cleaning");
                     // A number takes a blank behind it and one in front, whose place a minus sign
                     // takes: 0 gives " 0 " and -5 gives "-5 ".
                     r.printNumber(3);
                     r.printRunOn("PWB");
                     r.printNumber(0);
                     r.printNumber(-5);
                     r.printNumber(-32768);
                     r.printNumber(INT32_MIN);
                   },
                   "Cleaning 3 PWB 0 -5 -32768 -2147483648 "},
        LayoutCase{"NumberItemUsesItsWholeLengthInTheFitTest",
                   [](ReportWriter& r) {
                     r.printRunOn(repeat('I', 77));
                     // The item is " 12 ", four characters with both blanks: 77 + 4 is 81, so it
                     // moves to a new line, although it would fit without its last blank.
                     r.printNumber(12);
                   },
                   repeat('I', 77) + "\r\n 12 "},
        LayoutCase{"ColourAndClearLeaveNoTraceWhenRedirected",
                   [](ReportWriter& r) {
                     r.clearScreen();
                     r.setColour(12, 0);
                     r.printRunOn("DEBUG");
                     // 31 and 15 are the highest values setColour takes, so the run must go on.
                     r.setColour(31, 15);
                     r.printLine(" mode");
                   },
                   "DEBUG mode\r\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) {
      return std::string(param.param.name);
    });

TEST(PrintRunOnEach, LaysOutAsTheItemsOneByOne) {
  // From every column a line may have reached, overlong ones included, and
  // for runs that end before, at and past a line's end.
  for (const int start : {0, 1, 14, 67, 73, 74, 75, 79, 80, 81, 90}) {
    for (const std::size_t count : {0U, 1U, 12U, 13U, 14U, 27U, 40U}) {
      // The letter changes from item to item, so that one lost or out of order shows in the
      // comparison; after 26 items it starts again at a.
      std::string fields;
      for (std::size_t i = 0; i < count; ++i)
        fields += std::string(5, static_cast<char>('a' + i % 26)) + "|";
      const auto lead = [&](ReportWriter& r) {
        if (start > 0) r.printRunOn(repeat('s', start));
      };
      const std::string oneByOne = redirected([&](ReportWriter& r) {
        lead(r);
        for (std::size_t i = 0; i < count; ++i)
          r.printRunOn(std::string_view(fields).substr(6 * i, 6));
        // The closing mark tests the column the items left behind: a bulk call with the right
        // bytes but a wrong column could break the line here.
        r.printLine("|");
      });
      const std::string inBulk = redirected([&](ReportWriter& r) {
        lead(r);
        r.printRunOnEach(fields, 6);
        r.printLine("|");
      });
      EXPECT_EQ(inBulk, oneByOne)
          << "from column " << start << ", " << count << " items";
    }
  }
}

TEST(HexText, GivesUpperCaseDigitsWithoutLeadingZeros) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "0"},
      {419, "1A3"},
      {1048576, "100000"},
      {0xFFFFFFFFu, "FFFFFFFF"},
      {0xABCDEF, "ABCDEF"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(hexText(n), text) << n;
}

// The foreground takes the low four bits, the background the three above them, and blinking the
// top bit. A foreground of 26 is therefore 10 with 0x80 added.
TEST(TextAttribute, CombinesBackgroundForegroundAndBlink) {
  EXPECT_EQ(textAttribute(7, 0), 0x07);
  EXPECT_EQ(textAttribute(12, 0), 0x0C);
  EXPECT_EQ(textAttribute(15, 9), 0x1F);  // background 9 shows as 1
  EXPECT_EQ(textAttribute(16 + 10, 1), 0x80 | 0x10 | 10);
}

// The pairs lie just outside 0 to 31 and 0 to 15, one value at a time. The check holds although a
// redirected report shows no colours, and setColour does not return to the body, so "after" is
// missing.
TEST(SetColour, OutOfRangeEndsTheRunWithFive) {
  for (const auto& [foreground, background] :
       std::vector<std::pair<int, int>>{{32, 0}, {7, 16}, {-1, 0}, {0, -1}}) {
    FakeHost host;
    const auto result = runOn(host, [&](ToolRun& run) {
      run.report().printLine("before");
      run.report().setColour(foreground, background);
      run.report().printLine("after");
    });
    EXPECT_EQ(result.exitCode, 255);
    // Only the beginning is compared, which leaves the address itself open; OBJRUB is the program
    // name runOn passes by default.
    EXPECT_EQ(
        result.output.rfind(
            "before\r\n\r\nError 05 occurred in module OBJRUB   at address ",
            0),
        0u)
        << result.output;
    EXPECT_EQ(result.output.find("after"), std::string::npos);
  }
}

}  // namespace
}  // namespace pwb
