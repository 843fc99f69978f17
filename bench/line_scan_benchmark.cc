// The line scanner on text in memory, in bytes per second: every line of a
// makefile, only the marker lines (as objrub reads), text that keeps the
// general line reader busy, the skipping search alone with each way of
// finding the special bytes, for objrub's marker and for modset's two lines
// where neither is found, and the masks of special bytes the line reader
// takes, with each set of lanes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "bench/makefile_text.h"
#include "bench/memory_host.h"
#include "common/files/line_scan.h"
#include "common/files/plain_lines.h"
#include "common/files/special_bytes.h"
#include "common/report/redirected_destination.h"
#include "common/run/tool_run.h"
#include "objrub/objrub_steps.h"

namespace pwb::bench {
namespace {

constexpr std::uint64_t textSize = 16 << 20;
constexpr std::string_view marker = "#$(OBJS)";

const std::string& makefileText() {
  static const std::string text = [] {
    TextSink sink;
    Random random(workloadSeed);
    writeMakefile(sink, "BIG", textSize, 5, 1000, true, random);
    return sink.text;
  }();
  return text;
}

// The makefile with a NUL or a lone LF in about one line in twenty, which
// the general line reader has to take.
const std::string& unusualText() {
  static const std::string text = [] {
    std::string bytes = makefileText();
    Random random(workloadSeed);
    for (std::size_t at = 0; at < bytes.size(); at += random.between(1, 640))
      if (bytes[at] != '\r' && bytes[at] != '\n')
        bytes[at] = random.next() % 2 ? '\0' : '\n';
    return bytes;
  }();
  return text;
}

// Every line, or only the marker lines, as objrub reads.
void scanLines(benchmark::State& state, const std::string& (*text)(),
               bool markersOnly) {
  const std::string& bytes = text();
  MemoryHost host(bytes);
  RedirectedDestination destination(host);
  RunEnd runEnd(host, destination, objrubSteps);
  ToolRun run(host, host, destination, runEnd);
  std::int64_t lines = 0;
  for (auto _ : state) {
    LineScan scan(run.files(), "F.MAK");
    Line line;
    if (!markersOnly) {
      while (scan.nextLine(line)) {
        benchmark::DoNotOptimize(line.text.data());
        ++lines;
      }
    } else {
      while (scan.nextLineEqualTo(line, marker)) {
        benchmark::DoNotOptimize(line.text.data());
        ++lines;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(bytes.size()));
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines),
                                               benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(scanLines, every_line, makefileText, false);
BENCHMARK_CAPTURE(scanLines, marker_lines, makefileText, true);
BENCHMARK_CAPTURE(scanLines, every_line_unusual, unusualText, false);
BENCHMARK_CAPTURE(scanLines, marker_lines_unusual, unusualText, true);

// The search alone over buffers of one read each, stepping over each line
// it stops at as the scanner would.
void skipPlainLinesFor(benchmark::State& state, ByteSearch search,
                       std::string_view text) {
  if (!canRun(search)) {
    state.SkipWithError("this processor cannot run that search");
    return;
  }
  const std::string& bytes = makefileText();
  constexpr std::size_t block = LineScan::readSize;
  const std::size_t blocks = bytes.size() / block;
  for (auto _ : state) {
    for (std::size_t b = 0; b < blocks; ++b) {
      const char* data = bytes.data() + b * block;
      std::size_t start = 0;
      while (start < block) {
        start = skipPlainLines(search, data, block, start, text);
        const void* lf = std::memchr(data + start, '\n', block - start);
        if (!lf) break;
        start =
            static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
      }
      benchmark::DoNotOptimize(start);
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(blocks * block));
}

void skipPlainLinesWith(benchmark::State& state, ByteSearch search) {
  skipPlainLinesFor(state, search, marker);
}

// modset /0 on a makefile that is in release mode already, and its status
// file's line over the same text.
void skipForDebugLine(benchmark::State& state, ByteSearch search) {
  skipPlainLinesFor(state, search, "DEBUG = 1");
}
void skipForStatusLine(benchmark::State& state, ByteSearch search) {
  skipPlainLinesFor(state, search, "    build: macro DEBUG \"1\"");
}

BENCHMARK_CAPTURE(skipPlainLinesWith, portable, ByteSearch::portable);
BENCHMARK_CAPTURE(skipPlainLinesWith, sse2, ByteSearch::sse2);
BENCHMARK_CAPTURE(skipPlainLinesWith, avx2, ByteSearch::avx2);
BENCHMARK_CAPTURE(skipPlainLinesWith, avx512, ByteSearch::avx512);
#ifdef PWB_HAVE_NEON
BENCHMARK_CAPTURE(skipPlainLinesWith, neon, ByteSearch::neon);
#endif
BENCHMARK_CAPTURE(skipForDebugLine, sse2, ByteSearch::sse2);
BENCHMARK_CAPTURE(skipForDebugLine, avx2, ByteSearch::avx2);
BENCHMARK_CAPTURE(skipForStatusLine, sse2, ByteSearch::sse2);
BENCHMARK_CAPTURE(skipForStatusLine, avx2, ByteSearch::avx2);

// The masks of special bytes of every chunk, as the line reader takes them.
template <class Lanes>
void specialByteMasks(benchmark::State& state) {
  const std::string& bytes = makefileText();
  const std::size_t chunks = bytes.size() / specialChunkSize;
  for (auto _ : state) {
    std::uint64_t all = 0;
    for (std::size_t c = 0; c < chunks; ++c)
      all ^= specialByteMask<Lanes>(bytes.data() + c * specialChunkSize);
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(chunks * specialChunkSize));
}

BENCHMARK_TEMPLATE(specialByteMasks, PortableLanes);
#ifdef PWB_HAVE_SSE2
BENCHMARK_TEMPLATE(specialByteMasks, Sse2Lanes);
#endif
#ifdef PWB_HAVE_NEON
BENCHMARK_TEMPLATE(specialByteMasks, NeonLanes);
#endif

}  // namespace
}  // namespace pwb::bench
