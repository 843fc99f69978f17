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
#include "objrub/objrub_steps.h"

namespace pwb::testing {

namespace {

std::string baseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// Paths in "proj" and what each file holds.
using Files = std::vector<std::pair<std::string, std::string>>;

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
const Files objrubFiles = {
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

// The tool run with `arguments` over "proj", which holds `files`: what it
// must print, the files it handles, in the order it does, each with what a
// whole run makes of it, and the rest, which it must leave as they are.
void runOver(ProgramUnderTest& program, Tool tool,
             const std::vector<std::string>& arguments, const Files& files) {
  program.setUp = [arguments, files](FakeHost& host) {
    host.addDirectory("proj");
    for (const auto& [path, bytes] : files) host.addFile(path, bytes);
    host.setArguments(arguments);
  };
  std::map<std::string, std::string> named;
  for (const auto& [path, bytes] : files) named[baseName(path)] = bytes;
  const Listing listing = listingOf(named);
  program.expected =
      buildTrace({tool, arguments, "proj", "proj/"}, listing, {});
  for (const Step& step : program.expected.steps) {
    if (step.kind != StepKind::openForReading) continue;
    const Search search = searchFor(tool, isStatusFile(listing, step.name));
    HandledFile file{"proj/" + step.name, named.at(step.name), {}, {}};
    file.rewritten = rewrittenBy(search, file.original, &file.spans);
    program.handled.push_back(file);
    named.erase(step.name);
  }
  for (const auto& [name, bytes] : named)
    program.untouched["proj/" + name] = bytes;
}

}  // namespace

ProgramUnderTest objrubUnderTest() {
  ProgramUnderTest program;
  program.steps = &objrubSteps;
  program.program = runObjrub;
  program.body = [](ToolRun& run) { cleanMarkers(run); };
  runOver(program, Tool::objrub, {"proj"}, objrubFiles);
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
    return runProgram(fileSystem, console, objrubSteps, body);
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

const Files modsetFiles = {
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

}  // namespace

ProgramUnderTest modsetUnderTest() {
  ProgramUnderTest program;
  program.steps = &modsetSteps;
  program.program = runModset;
  program.body = switchDebugMode;
  runOver(program, Tool::modsetDebug, {"/1", "proj"}, modsetFiles);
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
    const std::string& output, int number, pwb::Step step) {
  // The address is the one the program's table gives the failing step.
  const std::string expected =
      before +
      failureLineStart(number, std::string(program.steps->programName)) +
      locationText(*program.steps, step) + "\r\n";
  if (output != expected)
    return ::testing::AssertionFailure() << "output\n"
                                         << output << "\nwanted\n"
                                         << expected;
  return ::testing::AssertionSuccess();
}

}  // namespace pwb::testing
