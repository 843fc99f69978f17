// The scan that hands out only the lines equal to a text, against the
// reference reader: exactly the reference's lines equal to it, for any bytes
// and any read sizes, and the note on the file's line ends after the run;
// and the chunk search that passes over the others, with every way of
// finding bytes this processor has, at any alignment of the block, never
// passing a line it must stop at.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/files/line_scan.h"
#include "common/files/plain_lines.h"
#include "common/run/tool_run.h"
#include "fuzz/expanded_input.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/line_ends_check.h"
#include "objrub/objrub_steps.h"
#include "tests/fake_host.h"
#include "tests/reference_model.h"

using namespace pwb;

namespace {

bool isSpecial(char c) {
  return c == '\r' || c == '\n' || c == '\0' || c == '\x1a';
}

// The line starts from `start` on for as long as the lines are plain and
// not `text`: the search may answer any of them, the last included.
std::vector<std::size_t> allowedAnswers(const std::string& block,
                                        std::size_t start,
                                        const std::string& text) {
  std::vector<std::size_t> starts;
  std::size_t s = start;
  for (;;) {
    starts.push_back(s);
    if (s >= block.size()) return starts;
    std::size_t p = s;
    while (p < block.size() && !isSpecial(block[p])) ++p;
    if (p + 1 >= block.size() || block[p] != '\r' || block[p + 1] != '\n' ||
        block.compare(s, p - s, text) == 0)
      return starts;
    s = p + 2;
  }
}

void checkSearch(const std::string& bytes, std::size_t start,
                 std::size_t alignment, const std::string& text) {
  // Bytes as the scanner's buffer holds them, stale ones after the valid
  // ones; a block of them is as good as a whole buffer, and quicker. The
  // block starts `alignment` bytes into a cache line, so that the vector
  // loads fall across cache lines everywhere.
  const std::string valid = bytes.substr(0, LineScan::blockSize);
  std::vector<char> storage(LineScan::blockSize + 128, '\r');
  const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
  char* const block = storage.data() + (64 - base % 64) % 64 + alignment % 64;
  std::copy(valid.begin(), valid.end(), block);
  start = valid.empty() ? 0 : start % valid.size();
  const std::vector<std::size_t> allowed = allowedAnswers(valid, start, text);
  for (ByteSearch search :
       {ByteSearch::portable, ByteSearch::sse2, ByteSearch::avx2,
        ByteSearch::avx512, ByteSearch::neon}) {
    if (!canRun(search)) continue;
    const std::size_t answer =
        skipPlainLines(search, block, valid.size(), start, text);
    if (std::find(allowed.begin(), allowed.end(), answer) == allowed.end()) {
      fuzz::printBytes("block", valid);
      fuzz::printBytes("text", text);
      std::fprintf(stderr, "search %d, start %zu, alignment %zu: answer %zu\n",
                   int(search), start, alignment % 64, answer);
      fuzz::mismatch("the search passed a line it must stop at");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3) return 0;
  // The first byte picks the read size as in line_scan_fuzz, the second
  // which line's text is looked for (so that there is something to find),
  // the third where the chunk search starts and how its block is aligned.
  const std::size_t readLimit =
      data[0] < 128 ? SIZE_MAX : std::size_t(data[0] - 127);
  const std::string bytes =
      fuzz::expandInput({reinterpret_cast<const char*>(data) + 3, size - 3})
          .bytes;
  const testing::ReferenceScan reference = testing::referenceLines(bytes);
  const std::string text =
      reference.lines.empty()
          ? std::string("#$(OBJS)")
          : reference.lines[data[1] % reference.lines.size()].text;
  checkSearch(bytes, std::size_t{data[2]} * 37, data[2], text);

  testing::FakeHost host;
  host.setReadLimit(readLimit);
  host.addFile("F.MAK", bytes);
  std::vector<testing::ReferenceLine> scanned;
  const int exitCode = runProgram(host, host, objrubSteps, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    while (scan.nextLineEqualTo(line, text))
      scanned.push_back({line.place.position, std::string(line.text),
                         line.place.length, line.place.end});
  });

  std::vector<testing::ReferenceLine> wanted;
  for (const auto& line : reference.lines)
    if (line.text == text) wanted.push_back(line);
  if (reference.tooLong) {
    if (exitCode != 255 ||
        host.output().find("Error 05 occurred") == std::string::npos)
      fuzz::mismatch("an overlong line did not fail with 5");
  } else if (exitCode != 0) {
    fuzz::printBytes("output", host.output());
    fuzz::mismatch("the scan failed");
  }
  if (scanned.size() != wanted.size()) {
    fuzz::printBytes("file", bytes);
    std::fprintf(stderr, "%zu lines, reference %zu\n", scanned.size(),
                 wanted.size());
    fuzz::mismatch("line count");
  }
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    const auto& got = scanned[i];
    const auto& want = wanted[i];
    if (got.position != want.position || got.text != want.text ||
        got.length != want.length || got.end != want.end) {
      fuzz::printBytes("file", bytes);
      std::fprintf(stderr, "line %zu: position %lld/%lld\n", i,
                   (long long)got.position, (long long)want.position);
      fuzz::mismatch("line differs");
    }
  }
  if (host.openHandles() != 0) fuzz::mismatch("the scan left its file open");
  fuzz::checkLineEndsNote(bytes, reference.tooLong, host.errorOutput());
  return 0;
}
