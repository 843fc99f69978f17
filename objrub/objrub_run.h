#pragma once

namespace pwb {

class Console;
class FileSystem;
class ToolRun;

// Blanks every "#$(OBJS)" line of every project makefile of the directory
// named on the command line, reporting where each stood.
void cleanMarkers(ToolRun& run);

// The whole program, cleanMarkers as one run: returns its exit code.
int runObjrub(FileSystem& fileSystem, Console& console);

}  // namespace pwb
