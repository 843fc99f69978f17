#pragma once

namespace pwb {

class Host;
class ToolRun;

// Switches every project of the directory named on the command line to a
// debug ("/1") or a release ("/0") build, reporting one row per makefile.
void modsetRun(ToolRun& run);

// The whole program: returns its exit code.
int runModset(Host& host);

}  // namespace pwb
