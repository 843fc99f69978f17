// The marker cleaner over one makefile of any bytes: the file afterwards is
// the input with exactly its marker lines' text blanked, and the report
// names exactly those lines; also where it holds only the first few places
// and finds the other markers again as it rewrites, and on a full disk,
// where the holes of a sparse file must not be written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/files/held_places.h"
#include "common/run/tool_run.h"
#include "fuzz/expanded_input.h"
#include "fuzz/fuzz_check.h"
#include "objrub/objrub_run.h"
#include "objrub/objrub_steps.h"
#include "tests/fake_host.h"
#include "tests/reference_model.h"

using namespace pwb;

namespace {

const std::string header =
    "\r\nOBJRUB 1.00 15-Nov-93\r\nUsing ./*.MAK\r\nCleaning 1 PWB project make "
    "files, Library template, of #$(OBJS)\r\n\r\n";

std::string withoutLineBreaks(std::string text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      ++i;
      continue;
    }
    result += text[i];
  }
  return result;
}

// Whether blanking needs a byte stored that the file does not store yet:
// only a line end after the last line. A marker's own bytes never lie in
// a hole (a hole reads as NULs, which the line reader leaves out of the
// text), so a marker that a hole splits is written in its text bytes
// alone, and the bytes between markers are not written back where they
// are a hole.
bool needsNewBytes(const fuzz::ExpandedInput& input,
                   const std::vector<testing::ByteSpan>& spans) {
  for (const testing::ByteSpan& span : spans)
    if (span.end > input.bytes.size()) return true;
  return false;
}

void checkCleaning(const fuzz::ExpandedInput& input, std::size_t placeRoom,
                   bool diskFull) {
  const std::string& bytes = input.bytes;
  testing::FakeHost host;
  host.addFile("A.MAK", bytes);
  for (const auto& [begin, end] : input.holes)
    host.makeHole("A.MAK", begin, end);
  host.setDiskFull(diskFull);
  const int exitCode = runProgram(
      host, host, objrubSteps,
      [placeRoom](ToolRun& run) { cleanMarkersHolding(run, placeRoom); });
  const std::string& after = host.fileBytes("A.MAK");
  const testing::ReferenceScan reference = testing::referenceLines(bytes);

  if (reference.tooLong) {
    // The scan fails before anything is written.
    if (exitCode != 255 || after != bytes ||
        host.output().find("Error 05 occurred") == std::string::npos)
      fuzz::mismatch("an overlong line must fail with 5 and change nothing");
    return;
  }
  std::vector<testing::ByteSpan> spans;
  const std::string expected = testing::referenceCleaned(bytes, &spans);
  if (diskFull && needsNewBytes(input, spans)) {
    // No room for what must be stored: a failure for space, each line as
    // it was or rewritten, in order.
    if (exitCode == 0 && after == expected) return;
    if (exitCode != 255 ||
        host.output().find("Error 61 occurred") == std::string::npos)
      fuzz::mismatch("no room to store a line must fail with 61");
    const std::string wrong =
        testing::RewriteStates(1).check(bytes, expected, spans, after);
    if (!wrong.empty()) fuzz::mismatch(wrong.c_str());
    return;
  }
  if (exitCode != 0 || after != expected) {
    fuzz::printBytes("input", bytes);
    fuzz::printBytes("result", after);
    fuzz::printBytes("reference", expected);
    fuzz::printBytes("output", host.output());
    fuzz::mismatch("rewrite differs from the reference");
  }
  if (host.callCount(testing::HostCall::openForWriting) !=
      (expected != bytes ? 1 : 0))
    fuzz::mismatch("a file without markers was opened for writing");

  std::string line = "A.MAK         ";
  bool any = false;
  for (const auto& referenceLine : reference.lines) {
    if (referenceLine.text != testing::referenceMarker) continue;
    char field[16];
    std::snprintf(field, sizeof field, "%6llX",
                  static_cast<unsigned long long>(referenceLine.position) &
                      0xffffffffull);
    line += std::string(field).substr(std::string(field).size() - 6);
    any = true;
  }
  line += any ? " - Updated" : "  none";
  const std::string& output = host.output();
  if (output.compare(0, header.size(), header) != 0 ||
      withoutLineBreaks(output.substr(header.size())) != line + "ok") {
    fuzz::printBytes("output", output);
    fuzz::mismatch("report differs");
  }
  if (host.openHandles() != 0) fuzz::mismatch("a file was left open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const fuzz::ExpandedInput input =
      fuzz::expandInput({reinterpret_cast<const char*>(data), size});
  checkCleaning(input, HeldPlaces::defaultRoom, false);
  checkCleaning(input, 3, false);
  checkCleaning(input, 3, true);
  return 0;
}
