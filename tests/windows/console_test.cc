// The screen destination on a real console: each case runs in a pseudo
// console of its own, and the console's cells and attributes are read back
// as the console shows them.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/console_cases.h"
#include "tests/windows/pseudo_console.h"
#include "tests/windows/windows_runner.h"

namespace pwb::testing {
namespace {

// Set in this process, so that the console probe and what it starts
// inherit it, and taken away again.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    SetEnvironmentVariableW(name_, value);
  }
  ~EnvironmentVariable() { SetEnvironmentVariableW(name_, nullptr); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const wchar_t* name_;
};

class Console : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(Console, ShowsWhatAConsoleMustShow) {
  const ConsoleCase& c = GetParam();
  ScratchDirectory project;
  for (const ProjectFile& file : c.files) {
    if (file.name.back() == '/') {
      project.makeDirectory(file.name);
      continue;
    }
    project.write(file.name, file.bytes);
    if (file.readOnly)
      SetFileAttributesW(toWideText(project.file(file.name)).c_str(),
                         FILE_ATTRIBUTE_READONLY);
  }
  std::vector<std::string> run;
  if (!c.scene.empty()) {
    run = {"scene", c.scene};
  } else {
    run = {"program", c.program == "OBJRUB" ? OBJRUB_PATH : MODSET_PATH};
    run.insert(run.end(), c.arguments.begin(), c.arguments.end());
  }
  const EnvironmentVariable noColour(L"NO_COLOR", c.noColour ? L"1" : nullptr);
  const ProbeResult result =
      runOnConsole(c.rows, c.columns, c.cursorRow, c.cursorColumn,
                   c.consoleAttribute, run, project.path());
  EXPECT_EQ(result.exitCode, c.exitCode);
  // Keys typed before the key wait are discarded: the run waits for a key
  // pressed once its text shows (one, unless a slow machine took longer
  // than the probe waits to get there and so discarded the first too).
  if (c.keyWait) {
    EXPECT_GE(result.keysPressed, 1);
  } else {
    EXPECT_EQ(result.keysPressed, 0);
  }
  ASSERT_EQ(result.screen.rows, c.rows);
  ASSERT_EQ(result.screen.columns, c.columns);
  // The console writes its next text in its own colours, as before.
  EXPECT_EQ(result.textAttribute, c.consoleAttribute);
  c.check(result.screen, c.consoleAttribute);
}

INSTANTIATE_TEST_SUITE_P(Cases, Console, ::testing::ValuesIn(consoleCases()),
                         [](const auto& param) { return param.param.name; });

TEST(Console, CtrlCDuringTheRunIsIgnored) {
  const ProbeResult result =
      runOnConsole(25, 80, 1, 1, 0x07, {"scene", "keyboard-break"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.screen.rowText(1), "before");
  EXPECT_EQ(result.screen.rowText(2), "after");
}

}  // namespace
}  // namespace pwb::testing
