#include "tests/report_scenes.h"

#include "common/host/console.h"
#include "common/host/terminal_input.h"
#include "common/report/report_writer.h"

namespace pwb::testing {

namespace {

std::string repeat(char c, int count) { return std::string(count, c); }

// The writer's layout rules, one case per row or two; the tests know the
// rows these give.
void layout(ToolRun& run) {
  ReportWriter& r = run.report();
  const std::string a6 = "AAAAAA";
  r.printLine("");
  r.printZone("");
  r.printLine("|");
  r.printRunOn(a6);
  r.printLine(repeat('B', 75));
  r.printRunOn(a6);
  r.printLine(repeat('C', 74));
  r.printLine(repeat('D', 100));
  r.printLine(repeat('E', 80));
  r.printLine("next");
  r.printZone("ABCDEFGH.MAK");
  r.printLine("|");
  r.printZone(repeat('G', 14));
  r.printLine("|");
  r.printRunOn(repeat('H', 50));
  r.printZone("123456");
  r.printLine("|");
  r.printZone("");
  for (int i = 0; i < 12; ++i) r.printRunOn(a6);
  r.printLine("");
  r.printRunOn("Cleaning");
  r.printNumber(3);
  r.printRunOn("PWB");
  r.printNumber(0);
  r.printNumber(-5);
  r.printLine("");
  r.printLine("ok");
}

void colours(ToolRun& run) {
  ReportWriter& r = run.report();
  static const char digits[] = "0123456789ABCDEF";
  for (int foreground = 0; foreground < 16; ++foreground) {
    r.setColour(foreground, 0);
    r.printRunOn(std::string("F") + digits[foreground]);
  }
  r.setColour(7, 0);
  r.printLine("");
  // Backgrounds 8 to 15 show as 0 to 7.
  for (int background = 0; background < 16; ++background) {
    r.setColour(15, background);
    r.printRunOn(std::string("B") + digits[background]);
  }
  r.setColour(7, 0);
  r.printLine("");
  // Foregrounds 16 to 31 are 0 to 15, blinking.
  r.setColour(28, 1);
  r.printRunOn("BLINK");
  r.setColour(23, 0);
  r.printRunOn("GREY");
  r.setColour(7, 0);
  r.printLine("");
  r.printRunOn("All \"x/*.MAK/STS\" being set to ");
  r.setColour(10, 0);
  r.printRunOn("RELEASE");
  r.setColour(7, 0);
  r.printLine(" mode");
}

void clear(ToolRun& run) {
  ReportWriter& r = run.report();
  r.printLine("before");
  r.setColour(14, 1);
  r.clearScreen();
  r.printLine("yellow on blue");
  r.setColour(7, 0);
  r.printLine("normal");
}

void scroll(ToolRun& run) {
  for (int line = 1; line <= 60; ++line)
    run.report().printLine("line " + std::to_string(line));
}

void scrollInColour(ToolRun& run) {
  run.report().setColour(15, 2);
  scroll(run);
}

// Ends with a full line and no new line: in the pending wrap.
void pendingWrap(ToolRun& run) { run.report().printRunOn(repeat('W', 80)); }

// Leaves the terminal in the middle of a run, waiting on raw input, with
// enough written that some of it has reached the terminal.
void hold(ToolRun& run) {
  run.report().setColour(12, 0);
  for (int line = 1; line <= 2000; ++line)
    run.report().printLine("held " + std::to_string(line));
  pwb::TerminalInput* input = run.console().input();
  if (!input) return;
  const pwb::RawInput raw(*input);
  char byte;
  input->readInput(&byte, 1, -1);
}

void fail(ToolRun& run) {
  run.report().setColour(12, 0);
  run.report().printRunOn("partial");
  run.failRun(53);
}

void badColour(ToolRun& run) {
  run.report().setColour(10, 0);
  run.report().printRunOn("RELEASE");
  run.report().setColour(32, 0);
}

}  // namespace

const std::map<std::string, std::function<void(ToolRun&)>>& reportScenes() {
  static const std::map<std::string, std::function<void(ToolRun&)>> scenes = {
      {"layout", layout},
      {"colours", colours},
      {"clear", clear},
      {"scroll", scroll},
      {"scroll-in-colour", scrollInColour},
      {"pending-wrap", pendingWrap},
      {"hold", hold},
      {"fail", fail},
      {"bad-colour", badColour}};
  return scenes;
}

std::vector<std::string> layoutSceneRows() {
  const auto repeat = [](char c, int count) { return std::string(count, c); };
  return {
      "",                     // an empty line
      repeat(' ', 14) + "|",  // an empty zone
      "AAAAAA",               // 75 do not fit behind 6
      repeat('B', 75),
      "AAAAAA" + repeat('C', 74),  // 74 do, up to column 80
      repeat('D', 80),             // 100 wrap at column 80
      repeat('D', 20),
      repeat('E', 80),  // and no empty row after 80
      "next",
      "ABCDEFGH.MAK  |",
      repeat('G', 14) + repeat(' ', 14) + "|",
      repeat('H', 50) + "123456",  // a zone past 56 breaks
      "|",
      repeat(' ', 14) + repeat('A', 66),  // eleven items to column 80
      "AAAAAA",
      "Cleaning 3 PWB 0 -5",
      "ok",
  };
}

}  // namespace pwb::testing
