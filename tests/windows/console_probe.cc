// Runs a report scene, or a built program, on the console it was started
// in (the console tests give it a pseudo console of their own), answers
// the key wait the way a user would, and writes down what the console
// shows afterwards: every cell's character and attribute, the cursor, and
// the attribute the console writes its next text in.
//
//   console_probe DUMP ROW COLUMN ATTRIBUTE scene NAME   (a report scene,
//                                                      or keyboard-break)
//   console_probe DUMP ROW COLUMN ATTRIBUTE program PATH ARGUMENT...
//   console_probe DUMP ROW COLUMN ATTRIBUTE program-and-errors PATH ARGUMENT...
//                                          (standard error on the console)
//
// Before the run every cell of the console is blank in ATTRIBUTE (two
// hexadecimal digits), which is also the attribute of its text, as `color`
// leaves a console; it holds "shell 1" to "shell ROW-1" on the rows above
// the cursor, "BOTTOM ROW" on its last row, and the cursor at ROW, COLUMN;
// three keys are typed ahead, which the key wait must discard: its pause
// takes the first, and only flushing the console's input takes the others.

#include <windows.h>
// After windows.h, whose types it takes.
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/host/native_host.h"
#include "common/report/report_writer.h"
#include "common/run/run_end.h"
#include "common/run/tool_run.h"
#include "tests/report_scenes.h"

namespace {

HANDLE openConsole(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                     OPEN_EXISTING, 0, nullptr);
}

struct Console {
  HANDLE output;
  HANDLE input;
  SMALL_RECT window;
};

// Every cell blank in `attribute`, and the console's text in it from now on.
void colourConsole(const Console& console, WORD attribute) {
  const SMALL_RECT& window = console.window;
  const DWORD width = static_cast<DWORD>(window.Right - window.Left) + 1;
  for (SHORT y = window.Top; y <= window.Bottom; ++y) {
    DWORD done = 0;
    FillConsoleOutputCharacterW(console.output, L' ', width,
                                COORD{window.Left, y}, &done);
    FillConsoleOutputAttribute(console.output, attribute, width,
                               COORD{window.Left, y}, &done);
  }
  SetConsoleTextAttribute(console.output, attribute);
}

void putText(const Console& console, int row, const std::wstring& text) {
  DWORD done = 0;
  WriteConsoleOutputCharacterW(
      console.output, text.data(), static_cast<DWORD>(text.size()),
      COORD{console.window.Left,
            static_cast<SHORT>(console.window.Top + row - 1)},
      &done);
}

void pressKey(const Console& console, WORD key, wchar_t character) {
  INPUT_RECORD events[2] = {};
  for (int i = 0; i < 2; ++i) {
    events[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& event = events[i].Event.KeyEvent;
    event.bKeyDown = i == 0;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = key;
    event.uChar.UnicodeChar = character;
  }
  DWORD done = 0;
  WriteConsoleInputW(console.input, events, 2, &done);
}

bool showsKeyWait(const Console& console) {
  const int rows = console.window.Bottom - console.window.Top + 1;
  const int columns = console.window.Right - console.window.Left + 1;
  std::wstring row(static_cast<std::size_t>(columns), L' ');
  for (int y = 0; y < rows; ++y) {
    DWORD done = 0;
    ReadConsoleOutputCharacterW(
        console.output, row.data(), static_cast<DWORD>(columns),
        COORD{console.window.Left, static_cast<SHORT>(console.window.Top + y)},
        &done);
    if (row.find(L"Hit any key to return to system") != std::wstring::npos)
      return true;
  }
  return false;
}

// Waits for the key wait's text, lets the run settle into its wait, and
// presses F1, a key that types no character; again if the run is still
// waiting, so that a lost key cannot hang the tests.
class KeyAnswer {
 public:
  explicit KeyAnswer(const Console& console)
      : thread_([this, console] {
          while (!done_) {
            if (showsKeyWait(console)) {
              std::this_thread::sleep_for(std::chrono::milliseconds(800));
              if (done_) break;
              pressKey(console, VK_F1, 0);
              ++keys_;
              std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            } else {
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
          }
        }) {}
  ~KeyAnswer() { stop(); }
  int stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return keys_;
  }

 private:
  std::atomic<bool> done_ = false;
  std::atomic<int> keys_ = 0;
  std::thread thread_;
};

std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() &&
      argument.find_first_of(L" \t\"") == std::wstring::npos)
    return argument;
  std::wstring text = L"\"";
  for (const wchar_t c : argument) {
    if (c == L'"') text += L'\\';
    text += c;
  }
  return text + L"\"";
}

// A keyboard break in the middle of a run, as the user pressing Ctrl-C:
// the run must go on to its end.
void keyboardBreak(pwb::ToolRun& run) {
  run.report().printLine("before");
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  // The system calls the break's handler on a thread of its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.report().printLine("after");
}

// `errorsShown`: standard error is the console too, as in a console
// window; otherwise it goes nowhere.
int runProgram(const Console& console, int first, bool errorsShown) {
  // The probe's own arguments as the system spells them: a name outside
  // the code page reaches the program as it was given.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return -1;
  std::wstring commandLine;
  for (int i = first; i < argc; ++i) {
    if (i > first) commandLine += L' ';
    commandLine += quoted(argv[i]);
  }
  LocalFree(argv);
  // Standard error apart unless asked for: the line a failure writes there
  // after the run is the tests of the programs' business, not the console's
  // cells.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE errors = errorsShown
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = console.input;
  startup.hStdOutput = console.output;
  startup.hStdError = errorsShown ? console.output : errors;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!errorsShown) CloseHandle(errors);
  return static_cast<int>(exitCode);
}

void dump(const Console& console, const char* path, int exitCode, int keys) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(console.output, &info);
  CONSOLE_CURSOR_INFO cursor;
  GetConsoleCursorInfo(console.output, &cursor);
  const SMALL_RECT window = info.srWindow;
  const int rows = window.Bottom - window.Top + 1;
  const int columns = window.Right - window.Left + 1;
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(rows * columns));
  SMALL_RECT region = window;
  ReadConsoleOutputW(
      console.output, cells.data(),
      COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0},
      &region);
  std::ofstream out(path, std::ios::binary);
  out << "size " << rows << ' ' << columns << '\n';
  out << "cursor " << info.dwCursorPosition.Y - window.Top + 1 << ' '
      << info.dwCursorPosition.X - window.Left + 1 << ' '
      << (cursor.bVisible ? 1 : 0) << '\n';
  out << "exit " << exitCode << '\n';
  out << "keys " << keys << '\n';
  char textAttribute[3];
  std::snprintf(textAttribute, sizeof textAttribute, "%02X",
                info.wAttributes & 0xFF);
  out << "attribute " << textAttribute << '\n';
  for (int row = 0; row < rows; ++row) {
    // Each cell's UTF-16 code unit and its attribute, in hexadecimal.
    std::string text;
    std::string attributes;
    for (int column = 0; column < columns; ++column) {
      const CHAR_INFO& cell = cells[static_cast<std::size_t>(row) *
                                        static_cast<std::size_t>(columns) +
                                    static_cast<std::size_t>(column)];
      char hex[5];
      std::snprintf(hex, sizeof hex, "%04X",
                    static_cast<unsigned>(cell.Char.UnicodeChar));
      text += hex;
      std::snprintf(hex, sizeof hex, "%02X", cell.Attributes & 0xFF);
      attributes += hex;
    }
    out << "cells " << text << '\n' << "attributes " << attributes << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) return 2;
  Console console = {openConsole(L"CONOUT$"), openConsole(L"CONIN$"), {}};
  // A pseudo console's process does not get it as its standard handles;
  // the run finds its console there.
  SetStdHandle(STD_OUTPUT_HANDLE, console.output);
  SetStdHandle(STD_INPUT_HANDLE, console.input);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console.output, &info)) return 3;
  console.window = info.srWindow;
  const int rows = console.window.Bottom - console.window.Top + 1;
  const int cursorRow = std::atoi(argv[2]);
  const int cursorColumn = std::atoi(argv[3]);
  colourConsole(console, static_cast<WORD>(std::strtoul(argv[4], nullptr, 16)));
  for (int row = 1; row < cursorRow && row < rows; ++row)
    putText(console, row, L"shell " + std::to_wstring(row));
  putText(console, rows, L"BOTTOM ROW");
  SetConsoleCursorPosition(
      console.output,
      COORD{static_cast<SHORT>(console.window.Left + cursorColumn - 1),
            static_cast<SHORT>(console.window.Top + cursorRow - 1)});
  for (const wchar_t key : {L'q', L'w', L'e'})
    pressKey(console, static_cast<WORD>(key - L'a' + 'A'), key);

  int exitCode = -1;
  KeyAnswer answer(console);
  const std::string kind = argv[5];
  if (kind == "scene") {
    auto scenes = pwb::testing::reportScenes();
    scenes["keyboard-break"] = keyboardBreak;
    const auto scene = scenes.find(argv[6]);
    if (scene == scenes.end()) return 2;
    pwb::NativeHost host(argc, argv, pwb::outOfMemoryReport("PROBE"));
    exitCode = pwb::runProgram(host.files(), host.console(),
                               pwb::testing::probeSteps, scene->second);
  } else if (kind == "program" || kind == "program-and-errors") {
    exitCode = runProgram(console, 6, kind != "program");
  }
  dump(console, argv[1], exitCode, answer.stop());
  return 0;
}
