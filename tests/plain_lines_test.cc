#include "common/files/plain_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/special_bytes.h"

namespace pwb {
namespace {

constexpr std::size_t blockSize = 8192;

bool isSpecial(char c) {
  return c == '\r' || c == '\n' || c == '\0' || c == '\x1a';
}

// The line starts from `start` on, as far as the lines are plain, and
// where the first line that may not be passed over begins: one of
// `text`, one that is not plain, or the end of the block.
struct Chain {
  std::vector<std::size_t> starts;  // the last is the farthest answer
};

Chain plainChain(const std::string& block, std::size_t valid, std::size_t start,
                 std::string_view text) {
  Chain chain;
  std::size_t s = start;
  for (;;) {
    chain.starts.push_back(s);
    if (s >= valid) return chain;
    std::size_t p = s;
    while (p < valid && !isSpecial(block[p])) ++p;
    const bool plain =
        p + 1 < valid && block[p] == '\r' && block[p + 1] == '\n';
    if (!plain || block.substr(s, p - s) == text) return chain;
    s = p + 2;
  }
}

// A block in a buffer of its own, with stale bytes after the valid ones,
// as a scan's buffer has them after a short read.
struct Block {
  std::string bytes;
  std::size_t valid;
};

Block makeBlock(const std::string& valid, std::mt19937& random) {
  Block block{valid, valid.size()};
  block.bytes.resize(blockSize + 64);
  static const char stale[] =
      "\r\n\r\n\0\x1a"
      "abc";
  for (std::size_t i = valid.size(); i < block.bytes.size(); ++i)
    block.bytes[i] = stale[random() % (sizeof stale - 1)];
  return block;
}

std::vector<ByteSearch> searches() {
  std::vector<ByteSearch> all;
  for (ByteSearch s : {ByteSearch::portable, ByteSearch::sse2, ByteSearch::avx2,
                       ByteSearch::avx512, ByteSearch::neon})
    if (canRun(s)) all.push_back(s);
  return all;
}

const char* name(ByteSearch search) {
  switch (search) {
    case ByteSearch::portable:
      return "portable";
    case ByteSearch::sse2:
      return "sse2";
    case ByteSearch::avx2:
      return "avx2";
    case ByteSearch::avx512:
      return "avx512";
    case ByteSearch::neon:
      return "neon";
  }
  return "?";
}

// The answer of every search, checked against the chain; all must agree.
std::size_t answerOf(const Block& block, std::size_t start,
                     std::string_view text) {
  const Chain chain = plainChain(block.bytes, block.valid, start, text);
  std::size_t first = 0;
  bool haveFirst = false;
  for (ByteSearch search : searches()) {
    const std::size_t answer =
        skipPlainLines(search, block.bytes.data(), block.valid, start, text);
    EXPECT_NE(std::find(chain.starts.begin(), chain.starts.end(), answer),
              chain.starts.end())
        << name(search) << ": " << answer << " is no line start it may reach"
        << " (start " << start << ", text " << text << ", farthest "
        << chain.starts.back() << ")";
    if (haveFirst) {
      EXPECT_EQ(answer, first) << name(search);
    }
    first = answer;
    haveFirst = true;
  }
  return first;
}

std::size_t farthest(const Block& block, std::size_t start,
                     std::string_view text) {
  return plainChain(block.bytes, block.valid, start, text).starts.back();
}

std::string lines(std::size_t count, std::size_t length, char fill = 'q') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += std::string(length, fill) + "\r\n";
  return text;
}

struct SkipCase {
  const char* name;
  std::string bytes;
  std::size_t start;
  std::string text;
  std::size_t answer;
  friend void PrintTo(const SkipCase& c, std::ostream* out) { *out << c.name; }
};

class SkipCaseTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipCaseTest, StopsWhereTheReaderMustGoOn) {
  std::mt19937 random(7);
  const SkipCase& c = GetParam();
  const Block block = makeBlock(c.bytes, random);
  EXPECT_EQ(answerOf(block, c.start, c.text), c.answer);
}

const std::string nul(1, '\0');
const std::string q8(8, 'q');

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SkipCaseTest,
    ::testing::Values(
        SkipCase{"EmptyBlock", "", 0, q8, 0},
        SkipCase{"StopsAtTheText", "abc\r\n#$(OBJS)\r\nx\r\n", 0, "#$(OBJS)",
                 5},
        SkipCase{"FirstLineIsTheText", "#$(OBJS)\r\n", 0, "#$(OBJS)", 0},
        SkipCase{"PassesEveryOtherLength", lines(50, 7) + lines(50, 9), 0, q8,
                 50 * 9 + 50 * 11},
        SkipCase{"PassesLinesOfTheLengthThatStartOtherwise",
                 lines(30, 8, 'w') + lines(1, 8), 0, q8, 300},
        // As long as the text and with its first character, but not the
        // text: a line put aside in the marker's shape is passed over.
        SkipCase{"PassesALineShapedLikeTheText", "qwwwwwww\r\n" + lines(1, 8),
                 0, q8, 10},
        SkipCase{"PassesLinesPutAsideInTheMarkersShape",
                 "#$(SBRS)\r\n#$(OBJS):\r\n#$(OBJ)\r\n#$(OBJS)\r\n", 0,
                 "#$(OBJS)", 30},
        // Comment lines begin with the marker's first character.
        SkipCase{"PassesCommentLines",
                 "# a longer note\r\n#\r\n" + std::string(70, '#') + "\r\n" +
                     "#$(OBJS) \r\n" + lines(40, 5) + "#$(OBJS)\r\n",
                 0, "#$(OBJS)", 17 + 3 + 72 + 11 + 40 * 7},
        SkipCase{"CutOffLineAtTheEnd", lines(3, 20) + "abc", 0, q8, 66},
        SkipCase{"CrAsLastValidByte", lines(3, 20) + "abc\r", 0, q8, 66},
        SkipCase{"LoneCrIsNotPlain", "abc\r\nde\rf\r\n", 0, q8, 5},
        SkipCase{"LfInTextIsNotPlain", "abc\r\nde\nf\r\n", 0, q8, 5},
        SkipCase{"NulIsNotPlain", "abc\r\nde" + nul + "fgh\r\n", 0, q8, 5},
        SkipCase{"CtrlZIsNotPlain", "abc\r\nde\x1a\r\n", 0, q8, 5},
        SkipCase{"LfFirstIsNotPlain", "\nabc\r\n", 0, q8, 0},
        SkipCase{"StartInsideAChunk", lines(10, 5) + lines(1, 8), 21, q8, 70},
        SkipCase{"StartOnAChunkBoundary",
                 std::string(62, 'a') + "\r\n" + lines(3, 4) + lines(1, 8), 64,
                 q8, 82},
        // A CR on the last byte of a chunk with its LF on the first of the
        // next, and the text across the boundary.
        SkipCase{"PairAcrossChunks",
                 std::string(63, 'a') + "\r\n" + lines(1, 8), 0, q8, 65},
        SkipCase{"TextAcrossChunks",
                 std::string(58, 'a') + "\r\n" + lines(1, 8), 0, q8, 60},
        SkipCase{"TextEndsOnAChunk",
                 std::string(54, 'a') + "\r\n" + lines(1, 8), 0, q8, 56},
        SkipCase{"TextStartsOnAChunk",
                 std::string(62, 'a') + "\r\n" + lines(1, 8), 0, q8, 64},
        SkipCase{"EmptyTextIsNotLookedFor", lines(40, 3) + "\r\n", 7, "", 7},
        SkipCase{"TextAsLongAsAChunk", lines(3, 63) + lines(1, 64), 0,
                 std::string(64, 'q'), 195},
        SkipCase{"TextLongerThanAChunk", lines(3, 100) + lines(1, 120), 0,
                 std::string(120, 'q'), 306},
        // The lines end before the text would: none of them can be it.
        SkipCase{"TextLongerThanTheRestOfTheBlock", lines(3, 20), 0,
                 std::string(70, 'q'), 66},
        // The line may go on past the block: the reader looks.
        SkipCase{"TextCutOffByTheBlock", lines(3, 20) + "qqqq", 0,
                 std::string(70, 'q'), 66},
        // 4 KiB of lines as long as a chunk, then the text near the end of
        // the block.
        SkipCase{"NearTheEndOfAFullBlock",
                 lines(126, 62) + lines(1, 8) +
                     std::string(8192 - (126 * 64) - 10, 'z'),
                 0, q8, std::size_t{126} * 64}),
    [](const ::testing::TestParamInfo<SkipCase>& param) {
      return std::string(param.param.name);
    });

// Text that holds every kind of line: `text` itself, lines like it in
// length and first character, and many short lines and specials, so that
// line ends, candidates and chunk edges fall everywhere.
std::string randomLines(std::mt19937& random, std::size_t size,
                        const std::string& text) {
  std::string bytes;
  while (bytes.size() < size) {
    const unsigned kind = random() % 16;
    std::string line;
    if (kind < 3) {
      line = text;
    } else if (kind < 5) {
      line = text;
      if (line.size() > 1) line[1 + random() % (line.size() - 1)] ^= 1;
    } else {
      const std::size_t n = kind < 9 ? random() % 4 : random() % 70;
      for (std::size_t i = 0; i < n; ++i)
        line += static_cast<char>('!' + random() % 90);
      if (kind == 15 && !line.empty()) {
        static const char odd[] = {'\0', '\x1a', '\n', '\r', '\x8d', '\x8a'};
        line[random() % line.size()] = odd[random() % sizeof odd];
      }
    }
    bytes += line;
    bytes += random() % 40 == 0 ? "\r" : "\r\n";
  }
  bytes.resize(size);
  return bytes;
}

TEST(SkipPlainLines, NeverPassesALineItMustNot) {
  std::mt19937 random(12345);
  for (int round = 0; round < 400; ++round) {
    std::string text(random() % 100, ' ');
    for (char& c : text) c = static_cast<char>('!' + random() % 4);
    const std::size_t size = round % 3 == 0 ? blockSize : random() % blockSize;
    const Block block = makeBlock(randomLines(random, size, text), random);
    for (int start = 0; start < 8; ++start) {
      const std::size_t from = size ? random() % size : 0;
      answerOf(block, from, text);
      if (HasFailure()) {
        ADD_FAILURE() << "round " << round;
        return;
      }
    }
  }
}

TEST(SkipPlainLines, AnswersAlikeAtEveryAlignment) {
  // The same bytes at each of the 64 places of a cache line, every search
  // from many starts: the vector loads then fall across cache lines
  // everywhere, and the answers stay the same.
  std::mt19937 random(31);
  const std::string text = "#$(OBJS)";
  const std::string bytes = randomLines(random, 3000, text);
  std::vector<char> buffer(bytes.size() + 3 * specialChunkSize);
  const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::size_t aligned = (64 - base % 64) % 64;
  std::vector<std::size_t> first;
  for (std::size_t offset = 0; offset < 64; ++offset) {
    char* block = buffer.data() + aligned + offset;
    std::copy(bytes.begin(), bytes.end(), block);
    std::vector<std::size_t> answers;
    for (std::size_t start = 0; start < bytes.size(); start += 97)
      for (ByteSearch search : searches())
        answers.push_back(
            skipPlainLines(search, block, bytes.size(), start, text));
    if (offset == 0) first = answers;
    EXPECT_EQ(answers, first) << "offset " << offset;
  }
  // And the answers are lines the search may stop at.
  const Block block = makeBlock(bytes, random);
  for (std::size_t start = 0; start < bytes.size(); start += 97)
    answerOf(block, start, text);
}

TEST(SkipPlainLines, GoesAllTheWayOverLinesThatCannotBeTheText) {
  // Lines of one length, none beginning with the text's first character:
  // the answer is the farthest allowed, wherever the search starts.
  std::mt19937 random(99);
  for (std::size_t other : {0u, 1u, 2u, 7u, 8u, 9u, 16u, 31u, 63u, 64u, 100u}) {
    const std::string text = lines(blockSize / (other + 2), other, 'w');
    const Block block = makeBlock(text.substr(0, blockSize), random);
    for (std::size_t start = 0; start < 700; start += other + 2)
      EXPECT_EQ(answerOf(block, start, q8), farthest(block, start, q8))
          << "lines of " << other << ", start " << start;
  }
}

}  // namespace
}  // namespace pwb
