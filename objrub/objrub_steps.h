#pragma once

#include "common/run/run_steps.h"

namespace pwb {

// objrub's failing steps and their addresses, as its manual lists them.
// An address, once given, is never given to another step.
inline constexpr RunSteps objrubSteps{
    "OBJRUB",
    0x0001,
    {{
        {Step::directoryGiven, 0x0001, "taking the directory given"},
        {Step::listing, 0x0002, "listing the makefiles"},
        {Step::openingToScan, 0x0003, "opening a makefile to scan it"},
        {Step::scanning, 0x0004, "reading a makefile"},
        {Step::closingScan, 0x0005, "closing a makefile after its scan"},
        {Step::openingToWrite, 0x0006,
         "opening a makefile for writing, seeing it is the one scanned"},
        {Step::readingBack, 0x0007,
         "reading a makefile's lines again before their writes"},
        {Step::writing, 0x0008, "blanking a marker line"},
        {Step::closingWriter, 0x0009, "closing a makefile after its rewrite"},
        {Step::runningOutOfMemory, 0x000B,
         "any other step, when memory runs out"},
    }},
    10};
static_assert(listsEachStepOnce(objrubSteps));

}  // namespace pwb
