#pragma once

namespace pwb {

class Host;
class ToolRun;

// Blanks every "#$(OBJS)" line of every project makefile of the directory
// named on the command line, reporting where each stood.
void objrubRun(ToolRun& run);

// The whole program: returns its exit code.
int runObjrub(Host& host);

}  // namespace pwb
