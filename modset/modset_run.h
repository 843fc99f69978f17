#pragma once

#include "modset/modset_steps.h"

namespace pwb {

class Console;
class FileSystem;
class ToolRun;

// Switches every project of the directory named on the command line to a
// debug ("/1") or a release ("/0") build, reporting one row per makefile.
void switchDebugMode(ToolRun& run);

// The whole program, switchDebugMode as one run: returns its exit code.
int runModset(FileSystem& fileSystem, Console& console);

}  // namespace pwb
