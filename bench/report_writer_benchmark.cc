// The report writer producing objrub's report of many makefiles, each with
// a few marker positions, to a redirected output: items per second.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/memory_host.h"
#include "common/report/redirected_destination.h"
#include "common/report/report_writer.h"
#include "common/run/tool_run.h"
#include "objrub/objrub_steps.h"

namespace pwb::bench {
namespace {

// The host, the destination and the names are built before the timed loop, so what is measured is
// the report calls and the small strings made for the markers.
void reportMakefiles(benchmark::State& state) {
  const auto markersPerFile = static_cast<int>(state.range(0));
  MemoryHost host("");
  RedirectedDestination destination(host);
  RunEnd runEnd(host, destination, objrubSteps);
  ToolRun run(host, host, destination, runEnd);
  ReportWriter& report = run.report();
  std::vector<std::string> names;
  names.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    std::string name = std::to_string(10000 + i);
    name.insert(name.begin(), 'P');
    name.append(".MAK");
    names.push_back(std::move(name));
  }
  std::int64_t items = 0;
  for (auto _ : state) {
    for (const std::string& name : names) {
      report.printZone(name);
      for (int m = 0; m < markersPerFile; ++m) {
        const std::string digits =
            hexText(static_cast<std::uint32_t>(419 + 4096 * m));
        // The padding count is unsigned and would wrap for more than six digits; the largest value
        // here, at m = 19, is 78243, hex 131A3, five digits.
        report.printRunOn(std::string(6 - digits.size(), ' ') + digits);
      }
      report.printLine(markersPerFile ? " - Updated" : "  none");
      // The name and the closing text count as items too: 3 markers make 5 items a file, 5000 a
      // pass.
      items += markersPerFile + 2;
    }
  }
  // Must come before outputBytes() is read, which counts only what has reached the host.
  destination.flush();
  state.SetItemsProcessed(items);
  state.counters["bytes_out"] = benchmark::Counter(
      static_cast<double>(host.outputBytes()), benchmark::Counter::kIsRate);
}

BENCHMARK(reportMakefiles)->Arg(0)->Arg(3)->Arg(20);

}  // namespace
}  // namespace pwb::bench
