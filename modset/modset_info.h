#pragma once

#include "common/run/program_info.h"

namespace pwb {

// modset's answer to --help.
inline constexpr ProgramInfo modsetInfo = {
    "modset",
    R"help(Usage: modset /1 [DIRECTORY]   switch the projects to a debug build
       modset /0 [DIRECTORY]   switch the projects to a release build
Rewrites in place, in every .MAK file of DIRECTORY and in the .STS file
paired with it in directory order, the first line that holds the old digit
  DEBUG = 0                    in a .MAK file (/0: DEBUG = 1)
      build: macro DEBUG "0"   in a .STS file (/0: "1")
and reports UPDATED or n/c for each file. With no DIRECTORY, the current
directory; the character after the switch is skipped whatever it is. Any
other command line prints the one-line usage text.

  modset --help, -h or /?   show this help and exit
  modset --version          show the version and exit

Exit codes: 0 after a normal end or the usage text, 255 after a failure;
the failure report gives the error number.
Manual: man modset, or modset.txt beside modset.exe on Windows
)help"};

}  // namespace pwb
