#include "tests/fault_matrix_programs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/files/line_scan.h"
#include "modset/modset_run.h"
#include "objrub/objrub_run.h"

namespace pwb::testing {

namespace {

std::string baseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// A marker line, and how far the scan must have read to have found it.
struct ObjrubMarker {
  testing::ReferenceLine line;
  std::int64_t bytesNeeded;  // that the scan must have been given
};

std::string makefileAcrossBlocks() {
  // The first marker's CR is the last byte of the first block, so its LF
  // takes the second read; the second marker straddles the next boundary;
  // the last line has no line end.
  std::string bytes = std::string(8181, 'f') + "\r\n";
  bytes += "#$(OBJS)\r\n";
  bytes += std::string(16380 - bytes.size() - 2, 'g') + "\r\n";
  bytes += "#$(OBJS)\r\ntail\r\n#$(OBJS)";
  return bytes;
}

// Lines of filler after `bytes`, up to `size` bytes.
void fillTo(std::string& bytes, std::size_t size) {
  while (bytes.size() + 74 <= size) bytes += std::string(70, 'j') + "\r\n";
  bytes += std::string(size - bytes.size() - 2, 'j') + "\r\n";
}

std::string makefileAcrossReads() {
  // Four markers in a row, the first across the end of the first read;
  // two more, the second across the end of the block after.
  std::string bytes;
  fillTo(bytes, LineScan::readSize - 4);
  bytes += "#$(OBJS)\r\n#$(OBJS)\r\n#$(OBJS)\r\n#$(OBJS)\r\n";
  fillTo(bytes, LineScan::readSize + LineScan::blockSize - 12);
  return bytes + "#$(OBJS)\r\n#$(OBJS)\r\nend\r\n";
}

// The marker cleaner over one directory: makefiles that take every kind of
// call the run can make, a rewrite through a NUL, lines across the block
// and read boundaries, markers close together, a last line without a line
// end, a CR alone, a Ctrl-Z, an empty makefile, a look-alike, and a file
// that is no makefile.
const std::vector<std::pair<std::string, std::string>> objrubFiles = {
    {"proj/A.MAK", "#$(OBJS)\r\nX = 1\r\n#$(OBJS)\r\n"},
    {"proj/B.MAK", "no marker\r\n#$(OBJS) \r\n"},
    {"proj/C.MAK", makefileAcrossBlocks()},
    {"proj/D.MAK", std::string("#$(O\0BJS)\r\n#$(OBJS)\rnext\r\n", 23)},
    {"proj/E.MAK", "#$(OBJS)\r\n\x1a#$(OBJS)\r\n"},
    {"proj/F.MAK", std::string("x\r\n#$(OB\0JS)", 12)},
    {"proj/G.MAK", ""},
    {"proj/H.STS", "#$(OBJS)\r\n"},
    {"proj/I.MAK", "#$(OBJS)\r\n#$(OBJS)\r\nx\r\n#$(OBJS)\r\n#$(OBJS)"},
    {"proj/J.MAK", makefileAcrossReads()},
};

std::int64_t bytesNeeded(const testing::ReferenceLine& line, std::size_t size) {
  // The scan has a line once it has been given the byte after its CR, or
  // its Ctrl-Z, or has found the end of the file, which only the scan's
  // close shows.
  const std::int64_t end = line.position - 1 + line.length;
  const std::int64_t needed = line.end == LineEnd::endOfData   ? end + 1
                              : line.end == LineEnd::endOfFile ? INT64_MAX
                                                               : end + 2;
  return needed > static_cast<std::int64_t>(size) ? INT64_MAX : needed;
}

using Markers = std::map<std::string, std::vector<ObjrubMarker>>;

// A rewrite's result is printed after its lines are handed over and before
// the close; the last of them may reach the file on either side of it, the
// read back of the bytes between them included.
std::vector<std::string> aroundTheResult(HostCall call,
                                         const std::string& before,
                                         const std::string& after) {
  switch (call) {
    case HostCall::close:
      return {after};
    case HostCall::readAt:
    case HostCall::writeAt:
      return {before, after};
    default:
      return {before};
  }
}

// The positions printed once the scan has been given `bytesSeen` bytes; a
// scan that meets the end of its data closes the file before it hands out
// the line that the end closed, so such a line is found only after the
// close.
std::string objrubFields(const Markers& markers, const std::string& path,
                         std::int64_t bytesSeen, bool closed) {
  std::string text;
  const auto found = markers.find(path);
  if (found == markers.end()) return text;
  for (const ObjrubMarker& marker : found->second) {
    const bool endedByTheData = marker.line.end == LineEnd::endOfFile ||
                                marker.line.end == LineEnd::endOfData;
    if (marker.bytesNeeded <= bytesSeen && (closed || !endedByTheData))
      text += testing::positionField(marker.line.position);
  }
  return text;
}

std::string objrubReportLine(const Markers& markers, const std::string& path) {
  const std::string found = objrubFields(markers, path, INT64_MAX, true);
  return testing::zone(baseName(path)) + found +
         (found.empty() ? "  none" : " - Updated") + "\r\n";
}

std::vector<std::string> objrubReportsBefore(
    const std::string& header, const std::vector<HandledFile>& handled,
    const Markers& markers, const Moment& moment) {
  if (moment.phase == Phase::listing) return {"\r\n"};
  // The lines of the makefiles before, the name of this one, and the
  // positions of the markers found so far.
  std::string report = header;
  for (const HandledFile& file : handled) {
    if (file.path == moment.record.path) break;
    report += objrubReportLine(markers, file.path);
  }
  report += testing::zone(baseName(moment.record.path));
  if (moment.phase != Phase::writing)
    return {report +
            objrubFields(markers, moment.record.path, moment.bytesSeen, false)};
  report += objrubFields(markers, moment.record.path, INT64_MAX, true);
  return aroundTheResult(moment.record.call, report, report + " - Updated\r\n");
}

}  // namespace

ProgramUnderTest objrubUnderTest() {
  ProgramUnderTest program;
  program.name = "OBJRUB";
  program.sourceFile = "0001";
  program.program = runObjrub;
  program.body = [](ToolRun& run) { cleanMarkers(run); };
  program.setUp = [](FakeHost& host) {
    host.addDirectory("proj");
    for (const auto& [path, bytes] : objrubFiles) host.addFile(path, bytes);
    host.setArguments({"proj"});
  };
  Markers markers;
  for (const auto& [path, bytes] : objrubFiles) {
    if (path.find(".MAK") == std::string::npos) {
      program.untouched[path] = bytes;
      continue;
    }
    HandledFile file{path, bytes, {}, {}};
    file.rewritten = testing::referenceCleaned(bytes, &file.spans);
    for (const auto& line : testing::referenceLines(bytes).lines)
      if (line.text == testing::referenceMarker)
        markers[path].push_back({line, bytesNeeded(line, bytes.size())});
    program.handled.push_back(file);
  }
  std::sort(program.handled.begin(), program.handled.end(),
            [](const HandledFile& a, const HandledFile& b) {
              return a.path < b.path;
            });

  const std::string header =
      "\r\nOBJRUB 1.00 15-Nov-93\r\nUsing proj/*.MAK\r\nCleaning " +
      std::to_string(program.handled.size()) +
      " PWB project make files, Library template, of #$(OBJS)\r\n\r\n";
  program.cleanReport = header;
  for (const HandledFile& file : program.handled)
    program.cleanReport += objrubReportLine(markers, file.path);
  program.cleanReport += "ok\r\n";
  program.reportsBefore = [header, handled = program.handled,
                           markers](const Moment& moment) {
    return objrubReportsBefore(header, handled, markers, moment);
  };
  return program;
}

// The marker cleaner holding the places of only the first two markers of
// a makefile, or of none where they are far apart: it finds the others
// again as it rewrites.
ProgramUnderTest readingBackApart(ProgramUnderTest program) {
  program.setUp = [setUp = program.setUp](FakeHost& host) {
    setUp(host);
    host.setReadsApart(true);
  };
  return program;
}

ProgramUnderTest objrubReadingBackApartUnderTest() {
  return readingBackApart(objrubHoldingFewPlacesUnderTest());
}

ProgramUnderTest modsetReadingBackApartUnderTest() {
  return readingBackApart(modsetUnderTest());
}

ProgramUnderTest objrubHoldingFewPlacesUnderTest() {
  ProgramUnderTest program = objrubUnderTest();
  program.body = [](ToolRun& run) { cleanMarkersHolding(run, 2); };
  program.program = [body = program.body](FileSystem& fileSystem,
                                          Console& console) {
    return runProgram(fileSystem, console, "OBJRUB", body);
  };
  return program;
}

namespace {

// The debug mode switch over one directory: rows of a makefile and a
// status file, a row without a status file of its own, a status file
// beyond the last row, search lines across a block boundary, through a NUL,
// at the end without a line end, ended by a CR alone and by a Ctrl-Z.
const std::string statusLine0 = "    build: macro DEBUG \"0\"";

std::string statusAcrossBlocks() {
  std::string bytes = "[shared-]\r\n" + std::string(8170, 's') + "\r\n";
  return bytes + statusLine0 + "\r\n[edit-]\r\n";
}

const std::vector<std::pair<std::string, std::string>> modsetFiles = {
    {"proj/A.MAK", "ORIGIN = PWB\r\nDEBUG = 0\r\nPROJ = A\r\nDEBUG = 0\r\n"},
    {"proj/A.STS", "[shared-]\r\n" + statusLine0 + "\r\n[edit-]\r\n"},
    {"proj/B.MAK", "DEBUG = 1\r\nDEBUG=0\r\n"},
    {"proj/B.STS", statusAcrossBlocks()},
    {"proj/C.MAK", "PROJ = C\r\nDEBUG = 0"},
    {"proj/C.STS", std::string("    build: macro DEBUG \"\0"
                               "0\"\r\n",
                               29)},
    {"proj/D.MAK", "DEBUG = 0\rnext\r\n"},
    {"proj/E.STS", statusLine0 + "\x1a"
                                 "after"},
    {"proj/F.STS", statusLine0 + "\r\n"},
};

// Rows pair the lists by place in directory order, and the result each
// handled file gets.
struct ModsetRows {
  std::vector<std::pair<std::string, std::string>> rows;
  std::map<std::string, std::string> result;

  std::string text(const std::string& makefile,
                   const std::string& statusFile) const {
    std::string row =
        testing::zone(baseName(makefile)) + testing::zone(result.at(makefile));
    row += statusFile.empty() ? testing::zone("")
                              : testing::zone(baseName(statusFile)) +
                                    testing::zone(result.at(statusFile));
    return row + "\r\n";
  }
};

std::vector<std::string> modsetReportsBefore(const std::string& header,
                                             const ModsetRows& rows,
                                             const Moment& moment) {
  if (moment.phase == Phase::listing) return {""};
  // The rows before, the part of this row before the file, its name.
  std::string report = header;
  const std::string& path = moment.record.path;
  for (const auto& [makefile, statusFile] : rows.rows) {
    if (makefile == path) {
      report += testing::zone(baseName(makefile));
      break;
    }
    if (statusFile == path) {
      report += testing::zone(baseName(makefile)) +
                testing::zone(rows.result.at(makefile)) +
                testing::zone(baseName(path));
      break;
    }
    report += rows.text(makefile, statusFile);
  }
  if (moment.phase != Phase::writing) return {report};
  return aroundTheResult(moment.record.call, report,
                         report + testing::zone("UPDATED"));
}

HandledFile switched(const std::string& path, const std::string& bytes) {
  const bool isMakefile = path.find(".MAK") != std::string::npos;
  HandledFile file{path, bytes, {}, {}};
  file.rewritten = testing::referenceSwitched(
      bytes, isMakefile ? "DEBUG = 0" : statusLine0,
      isMakefile ? "DEBUG = 1" : "    build: macro DEBUG \"1\"", &file.spans);
  return file;
}

}  // namespace

ProgramUnderTest modsetUnderTest() {
  ProgramUnderTest program;
  program.name = "MODSET";
  program.sourceFile = "0002";
  program.program = runModset;
  program.body = switchDebugMode;
  program.setUp = [](FakeHost& host) {
    host.addDirectory("proj");
    for (const auto& [path, bytes] : modsetFiles) host.addFile(path, bytes);
    host.setArguments({"/1", "proj"});
  };
  std::vector<std::string> makefiles;
  std::vector<std::string> statusFiles;
  const std::map<std::string, std::string> original(modsetFiles.begin(),
                                                    modsetFiles.end());
  for (const auto& [path, bytes] : original)
    (path.find(".MAK") != std::string::npos ? makefiles : statusFiles)
        .push_back(path);

  // A status file beyond the last makefile is never opened.
  ModsetRows rows;
  for (std::size_t i = 0; i < makefiles.size(); ++i)
    rows.rows.emplace_back(makefiles[i],
                           i < statusFiles.size() ? statusFiles[i] : "");
  for (std::size_t i = makefiles.size(); i < statusFiles.size(); ++i)
    program.untouched[statusFiles[i]] = original.at(statusFiles[i]);
  for (const auto& [makefile, statusFile] : rows.rows) {
    for (const std::string& path : {makefile, statusFile}) {
      if (path.empty()) continue;
      program.handled.push_back(switched(path, original.at(path)));
      rows.result[path] =
          program.handled.back().spans.empty() ? "  n/c  " : "UPDATED";
    }
  }

  const std::string header =
      "MODSET 1.00 20-Jun-94\r\nChecking " + std::to_string(makefiles.size()) +
      " .MAK & " + std::to_string(statusFiles.size()) +
      " .STS PWB project files\r\nAll \"proj/*.MAK/STS\" being set to DEBUG "
      "mode\r\n\r\n";
  program.cleanReport = header;
  for (const auto& [makefile, statusFile] : rows.rows)
    program.cleanReport += rows.text(makefile, statusFile);
  program.cleanReport += "ok\r\n";
  program.reportsBefore = [header, rows](const Moment& moment) {
    return modsetReportsBefore(header, rows, moment);
  };
  return program;
}

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::listing:
      return "listing";
    case Phase::opening:
      return "opening";
    case Phase::reading:
      return "reading";
    case Phase::writing:
      return "writing";
  }
  return "?";
}

std::string describe(const Moment& moment) {
  return std::string(testing::hostCallName(moment.record.call)) + " #" +
         std::to_string(moment.kindIndex) + " (" + phaseName(moment.phase) +
         ") of " + moment.record.path;
}

::testing::AssertionResult endsWithFailureReport(
    const ProgramUnderTest& program, const std::string& before,
    const std::string& output, int number) {
  const std::string expected = before + failureLineStart(number, program.name);
  if (output.compare(0, expected.size(), expected) != 0 ||
      output.size() != expected.size() + 11)
    return ::testing::AssertionFailure() << "output\n"
                                         << output << "\nwanted\n"
                                         << expected << "FFFF:LLLL";
  const std::string location = output.substr(expected.size());
  if (location.compare(0, 5, program.sourceFile + ":") != 0 ||
      !std::all_of(location.begin() + 5, location.begin() + 9,
                   [](char c) {
                     return std::isxdigit(static_cast<unsigned char>(c)) &&
                            !std::islower(static_cast<unsigned char>(c));
                   }) ||
      location.substr(9) != "\r\n")
    return ::testing::AssertionFailure() << "location " << location;
  return ::testing::AssertionSuccess();
}

}  // namespace pwb::testing
