#pragma once

#include <cstddef>

#include "objrub/objrub_steps.h"

namespace pwb {

class Console;
class FileSystem;
class ToolRun;

// Blanks every "#$(OBJS)" line of every project makefile of the directory
// named on the command line, reporting where each stood.
void cleanMarkers(ToolRun& run);
// The same, holding at most `placeRoom` bytes of marker places between a
// makefile's scan and its rewrite (a test makes it small).
void cleanMarkersHolding(ToolRun& run, std::size_t placeRoom);

// The whole program, cleanMarkers as one run: returns its exit code.
int runObjrub(FileSystem& fileSystem, Console& console);

}  // namespace pwb
