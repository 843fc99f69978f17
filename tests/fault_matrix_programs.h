#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/fault_matrix.h"

// The runs the fault matrix replays: each tool over one directory whose
// files take every kind of call a run can make, with what it must print and
// leave, shared by the matrix through the host double and the same table
// run on the built programs through a file system that fails on purpose.
namespace pwb::testing {

// The marker cleaner over its directory "proj".
ProgramUnderTest objrubUnderTest();
// The same, holding the places of only two markers of a makefile, so that
// it finds the others again as it rewrites.
ProgramUnderTest objrubHoldingFewPlacesUnderTest();
// The debug mode switch /1 over its directory "proj".
ProgramUnderTest modsetUnderTest();
// The two above on a file system whose files are read back apart while
// they are rewritten, as on FUSE: the read-back's own open and close fail
// too.
ProgramUnderTest objrubReadingBackApartUnderTest();
ProgramUnderTest modsetReadingBackApartUnderTest();

const char* phaseName(Phase phase);
// "readAt #2 (reading) of proj/C.MAK".
std::string describe(const Moment& moment);

// Whether `output` is `before` and then the failure report of `program`
// for error `number`, at a location in the program's own source file.
::testing::AssertionResult endsWithFailureReport(
    const ProgramUnderTest& program, const std::string& before,
    const std::string& output, int number, pwb::Step step);

}  // namespace pwb::testing
