// The line scanner against the byte-at-a-time reference reader: the same
// lines, texts, positions, lengths and line ends for any bytes, read in
// blocks of any size the host may deliver, and the note on the file's line
// ends after the run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/files/line_scan.h"
#include "common/run/tool_run.h"
#include "fuzz/expanded_input.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/line_ends_check.h"
#include "objrub/objrub_steps.h"
#include "tests/fake_host.h"
#include "tests/reference_model.h"

using namespace pwb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how much one read delivers: all it is asked for,
  // or a few bytes, so that block ends fall everywhere.
  const std::size_t readLimit =
      data[0] < 128 ? SIZE_MAX : std::size_t(data[0] - 127);
  const std::string bytes =
      fuzz::expandInput({reinterpret_cast<const char*>(data) + 1, size - 1})
          .bytes;

  testing::FakeHost host;
  host.setReadLimit(readLimit);
  host.addFile("F.MAK", bytes);
  std::vector<testing::ReferenceLine> scanned;
  const int exitCode = runProgram(host, host, objrubSteps, [&](ToolRun& run) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    while (scan.nextLine(line))
      scanned.push_back({line.place.position, std::string(line.text),
                         line.place.length, line.place.end});
    if (scan.nextLine(line)) fuzz::mismatch("a line after the end");
  });

  const testing::ReferenceScan reference = testing::referenceLines(bytes);
  if (reference.tooLong) {
    if (exitCode != 255 ||
        host.output().find("Error 05 occurred") == std::string::npos)
      fuzz::mismatch("an overlong line did not fail with 5");
  } else if (exitCode != 0) {
    fuzz::printBytes("output", host.output());
    fuzz::mismatch("the scan failed");
  }
  if (scanned.size() != reference.lines.size()) {
    fuzz::printBytes("file", bytes);
    std::fprintf(stderr, "%zu lines, reference %zu\n", scanned.size(),
                 reference.lines.size());
    fuzz::mismatch("line count");
  }
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    const auto& got = scanned[i];
    const auto& want = reference.lines[i];
    if (got.position != want.position || got.text != want.text ||
        got.length != want.length || got.end != want.end) {
      fuzz::printBytes("file", bytes);
      std::fprintf(stderr,
                   "line %zu: position %lld/%lld length %lld/%lld end %d/%d\n",
                   i, (long long)got.position, (long long)want.position,
                   (long long)got.length, (long long)want.length, int(got.end),
                   int(want.end));
      fuzz::printBytes("text", got.text);
      fuzz::printBytes("reference text", want.text);
      fuzz::mismatch("line differs");
    }
  }
  if (host.openHandles() != 0) fuzz::mismatch("the scan left its file open");
  fuzz::checkLineEndsNote(bytes, reference.tooLong, host.errorOutput());
  return 0;
}
