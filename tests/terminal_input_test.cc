/*
 * Checks how terminal input is split into meaningful units: a cursor position answer picked out of
 * other bytes, and a single key press read whole. The scanner is fed directly, byte by byte, while
 * askCursorPlace and readOneKey run against a fake host that plays both the input and the output
 * side. In both halves the tests also look at what remains, because typed bytes must be neither
 * lost nor taken too early.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/host/key_wait.h"
#include "common/report/cursor_report.h"
#include "tests/fake_host.h"

namespace pwb {
namespace {

using testing::FakeHost;

// A case that leaves out the last value expects nothing to remain unread.
struct ScanCase {
  const char* name;
  std::string arriving;
  std::optional<CursorPlace> place;
  std::string kept;
  // Bytes after the answer that must stay unread.
  std::string left;
};

class CursorReportScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CursorReportScan, PicksTheAnswerAndKeepsTheRest) {
  const ScanCase& c = GetParam();
  CursorReportScanner scanner;
  std::optional<CursorPlace> place;
  std::size_t used = 0;
  // Feeding stops at the byte that completes an answer, and used then points just past it. For
  // "\x1b[7;1Rpwd\r" that is after 6 bytes, leaving "pwd\r".
  while (!place && used < c.arriving.size())
    place = scanner.take(c.arriving[used++]);
  EXPECT_EQ(place, c.place);
  EXPECT_EQ(scanner.keptBytes(), c.kept);
  EXPECT_EQ(c.arriving.substr(used), c.left);
}

// Bytes that turn out not to be an answer are kept in order, including an unfinished sequence at
// the end. A second escape starts a new attempt and leaves the first among the kept bytes.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CursorReportScan,
    ::testing::Values(
        ScanCase{"AnswerAlone", "\x1b[12;5R", CursorPlace{12, 5}, ""},
        ScanCase{"KeysTypedAhead", "ls -l\r\x1b[3;1R", CursorPlace{3, 1},
                 "ls -l\r"},
        ScanCase{"ArrowKeyBeforeTheAnswer", "\x1b[A\x1b[24;80R",
                 CursorPlace{24, 80}, "\x1b[A"},
        ScanCase{"EscapeKeyBeforeTheAnswer", "\x1b\x1b[2;2R", CursorPlace{2, 2},
                 "\x1b"},
        ScanCase{"KeysAfterTheAnswerStayUnread", "\x1b[7;1Rpwd\r",
                 CursorPlace{7, 1}, "", "pwd\r"},
        ScanCase{"FunctionKeyIsNoAnswer", "\x1b[15~", std::nullopt, "\x1b[15~"},
        ScanCase{"AnswerCutShort", "x\x1b[12;", std::nullopt, "x\x1b[12;"},
        ScanCase{"MissingRowIsNoAnswer", "\x1b[;5R", std::nullopt, "\x1b[;5R"},
        ScanCase{"OverlongNumberIsNoAnswer", "\x1b[1234567;1R", std::nullopt,
                 "\x1b[1234567;1R"},
        ScanCase{"ZeroCountsAsOne", "\x1b[0;0R", CursorPlace{1, 1}, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// With the first terminal flag off, not even the question is written. With both on, the query ESC
// [ 6 n goes out, and raw input has ended again by the time the call returns.
TEST(AskCursorPlace, AsksOnlyWhenTheAnswerCanBeRead) {
  FakeHost host;
  host.setTerminals(false, true);
  host.setCursorAnswer("\x1b[5;9R");
  EXPECT_EQ(askCursorPlace(host, host), std::nullopt);
  EXPECT_EQ(host.output(), "");

  host.setTerminals(true, true);
  EXPECT_EQ(askCursorPlace(host, host), (CursorPlace{5, 9}));
  EXPECT_EQ(host.output(), "\x1b[6n");
  EXPECT_FALSE(host.rawInputActive());
  EXPECT_EQ(host.returnedInput(), "");
}

TEST(AskCursorPlace, HandsBackWhatWasNotTheAnswer) {
  FakeHost host;
  host.setTerminals(true, true);
  host.setCursorAnswer("cd ..\x1b[OA\x1b[5;9R");
  EXPECT_EQ(askCursorPlace(host, host), (CursorPlace{5, 9}));
  EXPECT_EQ(host.returnedInput(), "cd ..\x1b[OA");

  // A terminal that gives no answer yields no place, and raw input must still be switched off.
  FakeHost silent;
  silent.setTerminals(true, true);
  EXPECT_EQ(askCursorPlace(silent, silent), std::nullopt);
  EXPECT_FALSE(silent.rawInputActive());
}

struct KeyCase {
  const char* name;
  std::string key;
};

class OneKey : public ::testing::TestWithParam<KeyCase> {};

// The added "z" exposes both errors: reading too far swallows it, and stopping early leaves part
// of the key in front of it.
TEST_P(OneKey, TakesTheWholeKeyAndNothingAfter) {
  FakeHost host;
  host.typeKeys(GetParam().key + "z");
  EXPECT_EQ(readOneKey(host).text(), GetParam().key);
  EXPECT_EQ(host.unreadKeys(), "z");
}

// The cases differ in how the end is recognised: a UTF-8 lead byte tells the length, as 0xe2 does
// for three bytes, while "\x1b[15;2~" runs to its final byte. In "\x1b[[A" the second bracket does
// not end the key.
INSTANTIATE_TEST_SUITE_P(
    Keys, OneKey,
    ::testing::Values(
        KeyCase{"Letter", "a"}, KeyCase{"Enter", "\r"},
        KeyCase{"ArrowUp", "\x1b[A"},
        KeyCase{"ArrowInApplicationMode", "\x1bOB"}, KeyCase{"F1", "\x1bOP"},
        KeyCase{"F5", "\x1b[15~"}, KeyCase{"ShiftF5", "\x1b[15;2~"},
        KeyCase{"CtrlRight", "\x1b[1;5C"}, KeyCase{"LinuxConsoleF1", "\x1b[[A"},
        KeyCase{"AltX", "\x1bx"}, KeyCase{"AltWithUtf8", "\x1b\xc3\xa9"},
        KeyCase{"Utf8TwoBytes", "\xc3\xa9"},
        KeyCase{"Utf8ThreeBytes", "\xe2\x82\xac"},
        KeyCase{"Utf8FourBytes", "\xf0\x9f\x98\x80"}),
    [](const auto& param) { return std::string(param.param.name); });

// Escape also begins longer keys, so it counts as a key of its own only when nothing follows. The
// second read finds the input ended and returns empty text.
TEST(OneKey, EscapeAloneAndEndedInput) {
  FakeHost host;
  host.typeKeys("\x1b");
  EXPECT_EQ(readOneKey(host).text(), "\x1b");
  EXPECT_EQ(readOneKey(host).text(), "");
}

}  // namespace
}  // namespace pwb
