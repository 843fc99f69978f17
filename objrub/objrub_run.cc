#include "objrub/objrub_run.h"

#include <string>
#include <string_view>

#include "common/files/line_scan.h"
#include "common/files/line_writer.h"
#include "common/files/project_files.h"
#include "common/report/report_writer.h"
#include "common/run/tool_run.h"
#include "objrub/marker_places.h"

namespace pwb {

namespace {

constexpr std::string_view banner = "OBJRUB 1.00 15-Nov-93";
constexpr std::string_view markerText = "#$(OBJS)";
constexpr std::string_view blankReplacement = "        ";
constexpr std::string_view makefilePattern = "*.MAK";

static_assert(markerText.size() == blankReplacement.size(),
              "the blank must cover the marker exactly");

// The hexadecimal position right-aligned in six characters; one of seven
// or more digits shows its last six, the zeros among them included.
std::string positionField(std::int64_t position) {
  const std::string lastDigits =
      hexText(static_cast<std::uint32_t>(position & 0xFFFFFF));
  const char filler = position > 0xFFFFFF ? '0' : ' ';
  return std::string(6 - lastDigits.size(), filler) + lastDigits;
}

}  // namespace

void cleanMarkers(ToolRun& run) {
  ReportWriter& report = run.report();
  ProjectFiles& files = run.files();

  report.printLine("");
  const std::string directory = projectDirectory(commandTail(run.console()));
  const FileList makefiles = files.listFiles(directory, makefilePattern);

  report.printLine(banner);
  report.printRunOn("Using ");
  report.printLine(directory + std::string(makefilePattern));
  report.printRunOn("Cleaning");
  report.printNumber(static_cast<std::int32_t>(makefiles.size()));
  report.printRunOn("PWB project make files, Library template, of ");
  report.printLine(markerText);
  report.printLine("");

  // Only the markers' places are held between the scan and the rewrite.
  MarkerPlaces markers(static_cast<std::int32_t>(markerText.size()));
  for (const std::string& name : makefiles) {
    markers.clear();
    report.printZone(name);
    const std::string path = directory + name;
    LineScan scan(files, path);
    Line line;
    while (scan.nextLineEqualTo(line, markerText)) {
      report.printRunOn(positionField(line.place.position));
      markers.add(line.place);
    }
    if (markers.empty()) {
      report.printLine("  none");
      continue;
    }
    LineWriter writer(files, path, scan.scannedStatus());
    markers.forEach([&](const LinePlace& marker) {
      writer.writeLineAt(marker, blankReplacement);
    });
    report.printLine(" - Updated");
    writer.close();
  }

  report.printLine("ok");
  run.endRun();
}

int runObjrub(FileSystem& fileSystem, Console& console) {
  return runProgram(fileSystem, console, "OBJRUB", cleanMarkers);
}

}  // namespace pwb
