#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/run/tool_run.h"

namespace pwb::testing {

// The scenes' program: every step it can fail at, its own addresses.
inline constexpr RunSteps probeSteps{
    "PROBE",
    0x0009,
    {{
        {Step::directoryGiven, 0x0001, "taking the directory given"},
        {Step::listing, 0x0002, "listing"},
        {Step::openingToScan, 0x0003, "opening to scan"},
        {Step::scanning, 0x0004, "scanning"},
        {Step::closingScan, 0x0005, "closing a scan"},
        {Step::openingToWrite, 0x0006, "opening to write"},
        {Step::readingBack, 0x0007, "reading back"},
        {Step::writing, 0x0008, "writing"},
        {Step::closingWriter, 0x0009, "closing a writer"},
        {Step::settingColour, 0x000A, "setting a colour"},
        {Step::runningOutOfMemory, 0x000B, "out of memory"},
    }},
    11};

// Small runs of the report writer, by name: the edge cases of its layout,
// colours, clearing, scrolling and failure report, for the tests that look
// at a real terminal or console to see them.
const std::map<std::string, std::function<void(ToolRun&)>>& reportScenes();

// The rows the "layout" scene shows from where it starts, as a screen of
// 80 or more columns shows them.
std::vector<std::string> layoutSceneRows();

}  // namespace pwb::testing
