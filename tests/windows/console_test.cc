// The screen destination on a real console: each case runs in a pseudo
// console of its own, and the console's cells and attributes are read back
// as the console shows them.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/console_cases.h"
#include "tests/utf16_text.h"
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

// Rows `from` on hold `texts`, blanks at their ends left out.
void expectRows(const ScreenImage& screen, int from,
                const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int row = from + static_cast<int>(i);
    EXPECT_EQ(screen.rowText(row), texts[i]) << "row " << row;
  }
}

// A line on the console from column 1: 80 cells a row, blanks at the end
// of each left out.
std::vector<std::string> consoleRows(const std::string& line) {
  const std::u16string cells = utf16Of(line);
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < cells.size(); at += 80) {
    std::u16string row = cells.substr(at, 80);
    row.erase(row.find_last_not_of(u' ') + 1);
    rows.push_back(utf8Of(row));
  }
  return rows;
}

// The failure line's location, which moves with the run's source.
std::string withoutLocation(const std::string& row) {
  const std::size_t at = row.find(" at address ");
  return at == std::string::npos ? row : row.substr(0, at);
}

const std::string japan = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
const std::string sharpS = "\xc3\x9f";                 // ß
const std::string oUmlaut = "\xc3\x96";                // Ö
const std::string grinning = "\xf0\x9f\x98\x80";       // U+1F600
const std::string cleaning =
    "Cleaning 2 PWB project make files, Library template, of #$(OBJS)";

// Standard error on the console shows names as the system spells them,
// after the key wait, each line from column 1 of its own row.
TEST(Console, NamesOnStandardErrorAsTheSystemSpellsThem) {
  ScratchDirectory project;
  project.makeDirectory(japan);
  project.write(japan + "/" + sharpS + ".MAK", "x\n");
  const std::string held = project.file(japan + "/" + grinning + ".MAK");
  project.write(japan + "/" + grinning + ".MAK", "x\r\n#$(OBJS)\r\n");
  SetFileAttributesW(toWideText(held).c_str(), FILE_ATTRIBUTE_READONLY);
  const ProbeResult result =
      runOnConsole(25, 80, 1, 1, 0x07,
                   {"program-and-errors", OBJRUB_PATH, japan}, project.path());
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_GE(result.keysPressed, 1);
  const ScreenImage& screen = result.screen;
  expectRows(
      screen, 1,
      {"", "OBJRUB 1.00 15-Nov-93", "Using " + japan + "\\*.MAK", cleaning, "",
       sharpS + ".MAK           none", grinning + ".MAK             4"});
  EXPECT_EQ(withoutLocation(screen.rowText(8)),
            "Error 75 occurred in module OBJRUB  ");
  expectRows(screen, 9,
             {"", "Hit any key to return to system",
              "objrub: " + japan + "\\" + grinning +
                  ".MAK: cannot open for writing: access denied (error 75)"});
  const std::vector<std::string> note = consoleRows(
      "objrub: " + japan + "\\" + sharpS +
      ".MAK: lines end in LF alone, not CR LF; LF alone ends no line (save "
      "it with CR LF line ends: your editor's line-end setting, or git's "
      "core.autocrlf)");
  expectRows(screen, 12, note);
  // The emoji is its two halves, one cell each, on standard error too.
  EXPECT_EQ(screen.rowCells(11).substr(8, 5), utf16Of(japan) + u"\\\U0001F600");
  EXPECT_EQ(screen.cursorRow, 12 + static_cast<int>(note.size()));
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(result.textAttribute, 0x07);
}

TEST(Console, MissingDirectoryIsNamedAsTyped) {
  ScratchDirectory project;
  const ProbeResult result = runOnConsole(
      25, 80, 1, 1, 0x1F, {"program-and-errors", OBJRUB_PATH, oUmlaut + japan},
      project.path());
  EXPECT_EQ(result.exitCode, 0);
  expectRows(result.screen, 3, {"Using " + oUmlaut + japan + "\\*.MAK"});
  expectRows(
      result.screen, 6,
      {"ok", "objrub: directory '" + oUmlaut + japan + "\\' not found", ""});
  EXPECT_EQ(result.screen.cursorRow, 8);
  EXPECT_EQ(result.textAttribute, 0x1F);
}

// A window too narrow for the layout gets the report as plain text, its
// zones counted in bytes as in a file, but its names in their own letters.
TEST(Console, NarrowWindowGetsPlainTextInItsOwnLetters) {
  const std::string aUmlaut = "\xc3\x84";  // Ä
  ScratchDirectory project;
  project.makeDirectory(aUmlaut);
  project.write(aUmlaut + "/" + aUmlaut + ".MAK", "x\r\n#$(OBJS)\r\n");
  const ProbeResult result = runOnConsole(
      25, 79, 1, 1, 0x07, {"program", OBJRUB_PATH, aUmlaut}, project.path());
  EXPECT_EQ(result.exitCode, 0);
  expectRows(result.screen, 1,
             {"", "OBJRUB 1.00 15-Nov-93", "Using " + aUmlaut + "\\*.MAK",
              "Cleaning 1" + cleaning.substr(10), "",
              aUmlaut + ".MAK             4 - Updated", "ok", ""});
  EXPECT_EQ(result.screen.cursorRow, 8);
}

// The lines of README.txt's example of `command` that shows `mark`, after
// the command's own line and without the example's indent.
std::vector<std::string> readmeExample(const std::string& command,
                                       const std::string& mark) {
  std::vector<std::string> lines;
  std::string text = readWholeFile(WINDOWS_README_PATH);
  std::erase(text, '\r');
  const std::string start = "  C:\\Work> " + command + "\n";
  for (std::size_t at = text.find(start); at != std::string::npos;
       at = text.find(start, at + 1)) {
    lines.clear();
    std::size_t line = at + start.size();
    while (line < text.size()) {
      const std::size_t end = text.find('\n', line);
      const std::string row = text.substr(line, end - line);
      if (!row.empty() && row.rfind("  ", 0) != 0) break;
      lines.push_back(row.empty() ? row : row.substr(2));
      line = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (const std::string& row : lines)
      if (row.find(mark) != std::string::npos) return lines;
  }
  return {};
}

// README.txt's failure example is what a console window shows: the
// report, the key wait and, after the key, the failure in words.
TEST(Console, ReadmeFailureExampleIsWhatTheConsoleShows) {
  ScratchDirectory project;
  project.makeDirectory("sample");
  for (const char* name : {"CALC.MAK", "CALC.STS", "HELLO.MAK", "HELLO.STS",
                           "TERMIO.MAK", "TERMIO.STS"})
    project.write(std::string("sample/") + name,
                  readWholeFile(std::string(SAMPLE_DIR) + "/" + name));
  SetFileAttributesW(toWideText(project.file("sample/HELLO.MAK")).c_str(),
                     FILE_ATTRIBUTE_READONLY);
  const std::vector<std::string> example =
      readmeExample("objrub sample", "Error 75");
  ASSERT_FALSE(example.empty()) << "README.txt shows no failure of objrub";
  const ProbeResult result = runOnConsole(
      25, 80, 1, 1, 0x07, {"program-and-errors", OBJRUB_PATH, "sample"},
      project.path());
  EXPECT_EQ(result.exitCode, 255);
  expectRows(result.screen, 1, example);
  EXPECT_EQ(result.screen.cursorRow, 1 + static_cast<int>(example.size()));
}

TEST(Console, CtrlCDuringTheRunIsIgnored) {
  const ProbeResult result =
      runOnConsole(25, 80, 1, 1, 0x07, {"scene", "keyboard-break"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.screen.rowText(1), "before");
  EXPECT_EQ(result.screen.rowText(2), "after");
}

}  // namespace
}  // namespace pwb::testing
