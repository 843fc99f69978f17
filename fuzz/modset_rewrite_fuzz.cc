// The debug mode switch over one project file of any bytes: only the first
// search line changes, and of it only the value byte (a last line without
// a line end also gets CR LF); the report row says whether it changed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/expanded_input.h"
#include "fuzz/fuzz_check.h"
#include "modset/modset_run.h"
#include "tests/fake_host.h"
#include "tests/reference_model.h"

using namespace pwb;

namespace {

std::string zone(const std::string& text) {
  return text + std::string(14 - text.size() % 14, ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the switch and whether the bytes are the
  // makefile or the status file of the one row.
  const bool debug = (data[0] & 1) != 0;
  const bool statusFile = (data[0] & 2) != 0;
  const std::string bytes =
      fuzz::expandInput({reinterpret_cast<const char*>(data) + 1, size - 1})
          .bytes;
  const char oldValue = debug ? '0' : '1';
  const char newValue = debug ? '1' : '0';
  const std::string search =
      statusFile ? std::string("    build: macro DEBUG \"") + oldValue + '"'
                 : std::string("DEBUG = ") + oldValue;
  std::string replacement = search;
  replacement[search.find(oldValue, statusFile ? 23 : 8)] = newValue;

  testing::FakeHost host;
  const std::string other = statusFile ? "P.MAK" : "P.STS";
  const std::string mine = statusFile ? "P.STS" : "P.MAK";
  host.addFile(other, "");
  host.addFile(mine, bytes);
  host.setArguments({debug ? "/1" : "/0"});
  const int exitCode = runModset(host, host);
  const std::string& after = host.fileBytes(mine);

  const testing::ReferenceScan scan = testing::referenceLines(bytes);
  bool found = false;
  for (const auto& line : scan.lines) found = found || line.text == search;
  if (scan.tooLong && !found) {
    if (exitCode != 255 || after != bytes ||
        host.output().find("Error 05 occurred") == std::string::npos)
      fuzz::mismatch(
          "an overlong line before any search line must fail with 5");
    return 0;
  }
  const std::string expected =
      testing::referenceSwitched(bytes, search, replacement);
  if (exitCode != 0 || after != expected) {
    fuzz::printBytes("input", bytes);
    fuzz::printBytes("result", after);
    fuzz::printBytes("reference", expected);
    fuzz::printBytes("output", host.output());
    fuzz::mismatch("rewrite differs from the reference");
  }
  // Only the value byte, and CR LF after a last line without a line end.
  std::size_t changed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (after[i] != bytes[i]) {
      if (bytes[i] != oldValue || after[i] != newValue)
        fuzz::mismatch("a byte other than the value changed");
      ++changed;
    }
  if (changed != (found ? 1u : 0u))
    fuzz::mismatch("not exactly one value byte changed");
  if (after.size() != bytes.size() &&
      (after.size() != bytes.size() + 2 ||
       after.compare(bytes.size(), 2, "\r\n") != 0))
    fuzz::mismatch("the file grew by more than a line end");

  const std::string result = found ? "UPDATED" : "  n/c  ";
  const std::string row =
      statusFile
          ? zone("P.MAK") + zone("  n/c  ") + zone("P.STS") + zone(result)
          : zone("P.MAK") + zone(result) + zone("P.STS") + zone("  n/c  ");
  const std::string& output = host.output();
  if (output.size() < row.size() + 6 ||
      output.compare(output.size() - row.size() - 6, row.size() + 6,
                     row + "\r\nok\r\n") != 0) {
    fuzz::printBytes("output", output);
    fuzz::mismatch("report row differs");
  }
  if (host.openHandles() != 0) fuzz::mismatch("a file was left open");
  return 0;
}
