#pragma once

#include <string>
#include <string_view>

#include "common/files/project_files.h"
#include "common/host/failure_handler.h"
#include "common/host/path_rules.h"

namespace pwb {

// The lines a run writes on standard error, beside its report.

// A note on standard error opens with the program's name as it is called:
// "objrub: ".
std::string notePrefix(std::string_view programName);

// The line on standard error after a failure report: the program, then
// what the failure was about and why in words, then the report's number.
std::string failureNoteLine(std::string_view programName, int errorNumber,
                            const FailureNote& note);

// A text as a line on standard error may show it: a control byte as "?",
// so that a file name can send a terminal no sequence.
std::string shownOnErrors(std::string_view text);

// The line on standard error after a run whose directory was not there.
std::string missingDirectoryNote(std::string_view programName,
                                 std::string_view directory);

// The line on standard error after a run, for a file it read whose lines
// end in LF or CR alone, with how the host's users convert it.
std::string foreignLineEndsNote(std::string_view programName,
                                const ForeignLineEndsNote& file,
                                const PathRules& rules);

}  // namespace pwb
