#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/run/tool_run.h"

namespace pwb::testing {

// Small runs of the report writer, by name: the edge cases of its layout,
// colours, clearing, scrolling and failure report, for the tests that look
// at a real terminal or console to see them.
const std::map<std::string, std::function<void(ToolRun&)>>& reportScenes();

// The rows the "layout" scene shows from where it starts, as a screen of
// 80 or more columns shows them.
std::vector<std::string> layoutSceneRows();

}  // namespace pwb::testing
