#include "modset/modset_run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/files/line_scan.h"
#include "common/files/line_writer.h"
#include "common/files/project_files.h"
#include "common/report/report_writer.h"
#include "common/run/tool_run.h"
#include "modset/modset_steps.h"

namespace pwb {

namespace {

constexpr std::string_view banner = "MODSET 1.00 20-Jun-94";
constexpr std::string_view usageText =
    "MODSET requires /1 or /0 switch  (C>modset /1 [path])";
constexpr std::string_view updatedResult = "UPDATED";
constexpr std::string_view unchangedResult = "  n/c  ";

constexpr int modeLineForeground = 7;
constexpr int modeLineBackground = 0;

// What the switch asks for: the digit looked for, the digit written in its
// place, and how the mode line names the result.
struct Mode {
  char oldValue;
  char newValue;
  std::string_view word;
  int wordForeground;
};

constexpr Mode debugMode{'0', '1', "DEBUG", 12};
constexpr Mode releaseMode{'1', '0', "RELEASE", 10};

// Only the first two characters count: "/12" and "/1X" are "/1".
std::optional<Mode> decodeSwitch(std::string_view tail) {
  if (tail.size() < 2 || tail[0] != '/') return std::nullopt;
  if (tail[1] == '1') return debugMode;
  if (tail[1] == '0') return releaseMode;
  return std::nullopt;
}

// The tail from its fourth character on: the character after the switch
// is the separator whatever it is. Blanks (and only blanks) before the
// directory go; blanks after it stay, as they may be part of its name.
std::string directoryText(std::string_view tail) {
  if (tail.size() <= 3) return "";
  std::string_view text = tail.substr(3);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// One kind of project file and its debug setting line for the old and the
// new value; the two lines differ only in the digit, so one covers the
// other exactly.
struct FileKind {
  std::string_view pattern;
  std::string searchLine;
  std::string replacementLine;
};

std::string makefileSetting(char value) {
  return std::string("DEBUG = ") + value;
}

std::string statusSetting(char value) {
  return std::string("    build: macro DEBUG \"") + value + '"';
}

// Scans one file of a row for its kind's search line and, when found,
// rewrites that first one line in place.
void handleFile(ReportWriter& report, ProjectFiles& files,
                const std::string& directory, std::string_view name,
                const FileKind& kind) {
  if (name.empty()) {
    report.printZone("");
    return;
  }
  report.printZone(name);
  const std::string path = directory + std::string(name);
  LineScan scan(files, path);
  std::optional<LinePlace> found;
  Line line;
  if (scan.nextLineEqualTo(line, kind.searchLine)) found = line.place;
  // The rest of the file is not needed, and it must be closed before it is
  // opened for writing.
  scan.close();
  if (!found) {
    report.printZone(unchangedResult);
    return;
  }
  LineWriter writer(files, path, scan.scannedStatus());
  writer.rewriteLine(*found, kind.searchLine, kind.replacementLine);
  report.printZone(updatedResult);
  writer.close();
}

}  // namespace

void switchDebugMode(ToolRun& run) {
  ReportWriter& report = run.report();
  ProjectFiles& files = run.files();

  report.clearScreen();
  const PathRules& rules = files.pathRules();
  const std::optional<Mode> mode =
      decodeSwitch(commandTail(run.console(), rules));
  if (!mode) {
    report.printLine(usageText);
    return;
  }

  // The two kinds, handled in this order within every row.
  const FileKind makefileKind{"*.MAK", makefileSetting(mode->oldValue),
                              makefileSetting(mode->newValue)};
  const FileKind statusKind{"*.STS", statusSetting(mode->oldValue),
                            statusSetting(mode->newValue)};

  const std::string directory =
      projectDirectory(directoryText(commandTail(run.console(), rules)), rules);
  const FileList makefiles = files.listFiles(directory, makefileKind.pattern);
  const FileList statusFiles = files.listFiles(directory, statusKind.pattern);

  report.printLine(banner);
  report.printRunOn("Checking");
  report.printNumber(static_cast<std::int32_t>(makefiles.size()));
  report.printRunOn(".MAK &");
  report.printNumber(static_cast<std::int32_t>(statusFiles.size()));
  report.printLine(".STS PWB project files");

  report.printRunOn("All ");
  report.printRunOn("\"");
  report.printRunOn(directory + "*.MAK/STS");
  report.printRunOn("\"");
  report.printRunOn(" being set to ");
  report.setColour(mode->wordForeground, modeLineBackground);
  report.printRunOn(mode->word);
  report.setColour(modeLineForeground, modeLineBackground);
  report.printLine(" mode");
  report.printLine("");

  // Rows pair the two lists by place in directory order; status files
  // beyond the last makefile are counted above and left alone.
  auto statusFile = statusFiles.begin();
  for (const std::string_view makefile : makefiles) {
    handleFile(report, files, directory, makefile, makefileKind);
    if (statusFile != statusFiles.end()) {
      handleFile(report, files, directory, *statusFile, statusKind);
      ++statusFile;
    } else {
      handleFile(report, files, directory, "", statusKind);
    }
    report.printLine("");
  }

  report.printLine("ok");
}

int runModset(FileSystem& fileSystem, Console& console) {
  return runProgram(fileSystem, console, modsetSteps, switchDebugMode);
}

}  // namespace pwb
