#pragma once

#include "common/run/run_steps.h"

namespace pwb {

// modset's failing steps and their addresses, as its manual lists them.
// An address, once given, is never given to another step.
inline constexpr RunSteps modsetSteps{
    "MODSET",
    0x0002,
    {{
        {Step::directoryGiven, 0x0001, "taking the directory given"},
        {Step::listing, 0x0002, "listing the makefiles and the status files"},
        {Step::openingToScan, 0x0003, "opening a project file to scan it"},
        {Step::scanning, 0x0004, "reading a project file"},
        {Step::closingScan, 0x0005, "closing a project file after its scan"},
        {Step::openingToWrite, 0x0006,
         "opening a project file for writing, seeing it is the one scanned"},
        {Step::readingBack, 0x0007,
         "reading a project file's setting line again before its write"},
        {Step::writing, 0x0008, "switching a setting line"},
        {Step::closingWriter, 0x0009,
         "closing a project file after its rewrite"},
        {Step::settingColour, 0x000A, "setting the mode word's colour"},
        {Step::runningOutOfMemory, 0x000B,
         "any other step, when memory runs out"},
    }},
    11};
static_assert(listsEachStepOnce(modsetSteps));

}  // namespace pwb
