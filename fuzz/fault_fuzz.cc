// Either tool over a project file of any bytes, with one host call failing
// or one write cut short: the run ends with one failure report and exit
// code 255 (or normally, when the fault never came due), closes every file,
// and leaves each byte as it was or as the whole run would have made it,
// with every rewritten line whole but for the one a short write cut.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "common/files/held_places.h"
#include "common/run/tool_run.h"
#include "fuzz/expanded_input.h"
#include "fuzz/fuzz_check.h"
#include "modset/modset_run.h"
#include "objrub/objrub_run.h"
#include "objrub/objrub_steps.h"
#include "tests/fake_host.h"
#include "tests/reference_model.h"

using namespace pwb;

namespace {

constexpr auto& calls = testing::fileHostCalls;
constexpr auto& errors = testing::allHostErrors;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 4) return 0;
  // Four bytes pick the tool (and for the marker cleaner, whether it holds
  // only the first marker places and finds the others again), the call,
  // the error (or a short write of some bytes) and how many calls of that
  // kind pass first.
  const bool modset = (data[0] & 1) != 0;
  const std::size_t placeRoom =
      (data[0] & 2) != 0 ? 3 : HeldPlaces::defaultRoom;
  const testing::HostCall call = calls[data[1] % std::size(calls)];
  const bool shortWrite = call == testing::HostCall::writeAt && data[2] >= 200;
  const HostError error = errors[data[2] % std::size(errors)];
  const int skip = data[3] % 16;
  const fuzz::ExpandedInput input =
      fuzz::expandInput({reinterpret_cast<const char*>(data) + 4, size - 4});
  const std::string& bytes = input.bytes;

  std::vector<testing::ByteSpan> spans;
  const std::string rewritten =
      modset
          ? testing::referenceSwitched(bytes, "DEBUG = 0", "DEBUG = 1", &spans)
          : testing::referenceCleaned(bytes, &spans);
  if (testing::referenceLines(bytes).tooLong) return 0;  // its own failure

  testing::FakeHost host;
  host.addFile("A.MAK", bytes);
  host.addFile("B.MAK", bytes);
  for (const auto& [begin, end] : input.holes) {
    host.makeHole("A.MAK", begin, end);
    host.makeHole("B.MAK", begin, end);
  }
  if (modset) host.setArguments({"/1"});
  testing::Fault fault{call, error, skip, "", std::nullopt};
  if (shortWrite) fault.shortWrite = data[2] - 200;
  host.addFault(fault);
  const int exitCode =
      modset ? runModset(host, host)
             : runProgram(host, host, objrubSteps, [placeRoom](ToolRun& run) {
                 cleanMarkersHolding(run, placeRoom);
               });

  const std::string& output = host.output();
  // " occurred in module ", the name field, " at address ", the location
  // and CR LF: 51 bytes.
  const std::size_t report = output.find(" occurred in module ");
  if (exitCode == 255) {
    if (report == std::string::npos ||
        output.find(" occurred in module ", report + 1) != std::string::npos ||
        output.size() != report + 51 ||
        output.compare(output.size() - 2, 2, "\r\n") != 0) {
      fuzz::printBytes("output", output);
      fuzz::mismatch("a failed run must end with one failure report");
    }
  } else if (exitCode != 0 || report != std::string::npos) {
    fuzz::mismatch("a run ends with 0 or with a failure report and 255");
  }
  if (host.openHandles() != 0) fuzz::mismatch("a file was left open");

  // Both makefiles hold the same bytes; the run handles A first, then B.
  const std::string& a = host.fileBytes("A.MAK");
  const std::string& b = host.fileBytes("B.MAK");
  // A is handled first, then B: one check across both keeps the order.
  testing::RewriteStates states(shortWrite ? 1 : 0);
  for (const std::string* now : {&a, &b}) {
    const std::string wrong = states.check(bytes, rewritten, spans, *now);
    if (!wrong.empty()) fuzz::mismatch(wrong.c_str());
  }
  if (exitCode == 0 && (a != rewritten || b != rewritten))
    fuzz::mismatch("a run that ended normally left a file unfinished");
  return 0;
}
