#include "objrub/objrub_run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/files/held_places.h"
#include "common/files/line_scan.h"
#include "common/files/line_writer.h"
#include "common/files/project_files.h"
#include "common/report/report_writer.h"
#include "common/run/tool_run.h"
#include "objrub/objrub_steps.h"

namespace pwb {

namespace {

constexpr std::string_view banner = "OBJRUB 1.00 15-Nov-93";
constexpr std::string_view markerText = "#$(OBJS)";
constexpr std::string_view blankReplacement = "        ";
constexpr std::string_view makefilePattern = "*.MAK";

static_assert(markerText.size() == blankReplacement.size(),
              "the blank must cover the marker exactly");

// The six characters that report a marker at `position`, put at `to`:
// its hexadecimal digits right-aligned behind blanks; one of seven or more
// digits shows its last six, the zeros among them included. A makefile may
// hold millions of markers: two digits a lookup.
constexpr std::size_t positionFieldWidth = 6;

void putPositionField(std::int64_t position, char* to) {
  static constexpr std::array<char, 512> pairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> table{};
    for (std::size_t i = 0; i < 256; ++i) {
      table[2 * i] = digits[i >> 4];
      table[2 * i + 1] = digits[i & 0xF];
    }
    return table;
  }();
  const auto n = static_cast<std::uint32_t>(position & 0xFFFFFF);
  const std::size_t high = n >> 16;
  const std::size_t middle = (n >> 8) & 0xFF;
  const std::size_t low = n & 0xFF;
  std::memcpy(to, &pairs[2 * high], 2);
  std::memcpy(to + 2, &pairs[2 * middle], 2);
  std::memcpy(to + 4, &pairs[2 * low], 2);
  if (position > 0xFFFFFF) return;
  const auto digits = n == 0
                          ? std::size_t{1}
                          : static_cast<std::size_t>(std::bit_width(n) + 3) / 4;
  std::memset(to, ' ', positionFieldWidth - digits);
}

// Prints the position fields of markers found one after another, in one
// call: printed before the scan reads on.
void printPositions(ReportWriter& report, std::span<const LinePlace> found) {
  constexpr std::size_t fieldsAtOnce = 256;
  std::array<char, fieldsAtOnce * positionFieldWidth> fields;
  for (std::size_t done = 0; done < found.size();) {
    const std::size_t count = std::min(found.size() - done, fieldsAtOnce);
    for (std::size_t i = 0; i < count; ++i)
      putPositionField(found[done + i].position,
                       fields.data() + i * positionFieldWidth);
    report.printRunOnEach({fields.data(), count * positionFieldWidth},
                          positionFieldWidth);
    done += count;
  }
}

// Blanks the markers of a makefile that its scan found, the file as it was
// then `scanned`.
void blankMarkers(ToolRun& run, const std::string& path,
                  const FileStatus& scanned, HeldPlaces& markers) {
  LineWriter writer(run.files(), path, scanned);
  writer.rewriteLines(markers, markerText, blankReplacement);
  run.report().printLine(" - Updated");
  writer.close();
}

}  // namespace

void cleanMarkers(ToolRun& run) {
  cleanMarkersHolding(run, HeldPlaces::defaultRoom);
}

void cleanMarkersHolding(ToolRun& run, std::size_t placeRoom) {
  ReportWriter& report = run.report();
  ProjectFiles& files = run.files();

  report.printLine("");
  const PathRules& rules = files.pathRules();
  const std::string directory =
      projectDirectory(commandTail(run.console(), rules), rules);
  const FileList makefiles = files.listFiles(directory, makefilePattern);

  report.printLine(banner);
  report.printRunOn("Using ");
  report.printLine(directory + std::string(makefilePattern));
  report.printRunOn("Cleaning");
  report.printNumber(static_cast<std::int32_t>(makefiles.size()));
  report.printRunOn("PWB project make files, Library template, of ");
  report.printLine(markerText);
  report.printLine("");

  // Only the markers' places are held between the scan and the rewrite,
  // as many as fit; the others are found again as the file is rewritten.
  HeldPlaces markers(static_cast<std::int32_t>(markerText.size()), placeRoom);
  for (const std::string_view name : makefiles) {
    markers.clear();
    report.printZone(name);
    const std::string path = directory + std::string(name);
    FileStatus scanned;
    {
      LineScan scan(files, path);
      scan.forEachLineEqualTo(markerText,
                              [&](std::span<const LinePlace> found) {
                                printPositions(report, found);
                                for (const LinePlace& place : found)
                                  markers.add(place);
                              });
      scanned = scan.scannedStatus();
    }
    if (markers.empty()) {
      report.printLine("  none");
    } else {
      blankMarkers(run, path, scanned, markers);
    }
  }

  report.printLine("ok");
}

int runObjrub(FileSystem& fileSystem, Console& console) {
  return runProgram(fileSystem, console, objrubSteps, cleanMarkers);
}

}  // namespace pwb
