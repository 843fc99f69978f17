#pragma once

#include "common/run/program_info.h"

namespace pwb {

// objrub's answer to --help.
inline constexpr ProgramInfo objrubInfo = {"objrub",
                                           R"help(Usage: objrub [DIRECTORY]
Blanks every marker line "#$(OBJS)" of every .MAK file of DIRECTORY in
place with eight spaces, and reports where each stood. With no DIRECTORY,
the current directory. The whole command line is the directory, blanks
included: objrub my proj cleans the directory "my proj".

  objrub --help, -h or /?   show this help and exit
  objrub --version          show the version and exit

Exit codes: 0 after a normal end, 255 after a failure; the failure report
gives the error number.
Manual: man objrub, or objrub.txt beside objrub.exe on Windows
)help"};

}  // namespace pwb
