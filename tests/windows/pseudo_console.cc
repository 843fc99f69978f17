/*
 * Runs the console probe in a new pseudo console of the asked size and turns the dump it writes
 * into a ProbeResult. The screen comes from that dump, a file in a scratch directory; what the
 * pseudo console itself sends is read on a thread and thrown away. The dump is parsed only after
 * the probe has ended and the console is closed.
 */
#include "tests/windows/pseudo_console.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/windows/windows_runner.h"

namespace pwb::testing {

namespace {

// Takes the fields in the order the probe's dump writes them. The labels are read into word and
// not checked, so a change of order on either side must be made on both. The values that are not
// part of the screen go straight into result.
ScreenImage parseScreen(std::istream& in, ProbeResult& result) {
  ScreenImage screen;
  std::string word;
  in >> word >> screen.rows >> screen.columns;
  int visible = 0;
  in >> word >> screen.cursorRow >> screen.cursorColumn >> visible;
  screen.cursorVisible = visible != 0;
  in >> word >> result.exitCode >> word >> result.keysPressed;
  std::string attribute;
  in >> word >> attribute;
  result.textAttribute = std::stoi(attribute, nullptr, 16);
  // Extraction stops before the line end; left there, it would be read as an empty first row.
  in.ignore(1);
  std::string line;
  for (int row = 0; row < screen.rows; ++row) {
    std::getline(in, line);
    std::u16string cells;
    // The digits start after "cells ", six characters, four to a cell: "0041" is the unit 0x41.
    for (std::size_t at = 6; at + 4 <= line.size(); at += 4)
      cells +=
          static_cast<char16_t>(std::stoi(line.substr(at, 4), nullptr, 16));
    screen.cells.push_back(cells);
    std::getline(in, line);
    std::vector<std::uint8_t> attributes;
    // Here the label and its space take eleven characters, and a cell has two digits.
    for (std::size_t at = 11; at + 1 < line.size() + 1; at += 2)
      attributes.push_back(static_cast<std::uint8_t>(
          std::stoi(line.substr(at, 2), nullptr, 16)));
    screen.attributes.push_back(attributes);
  }
  return screen;
}

}  // namespace

ProbeResult runOnConsole(int rows, int columns, int cursorRow, int cursorColumn,
                         std::uint8_t attribute,
                         const std::vector<std::string>& run,
                         const std::string& directory) {
  ScratchDirectory scratch;
  const std::string dumpPath = scratch.file("screen.txt");
  char colours[3];
  std::snprintf(colours, sizeof colours, "%02X", attribute);
  std::vector<std::string> arguments = {CONSOLE_PROBE_PATH, dumpPath,
                                        std::to_string(cursorRow),
                                        std::to_string(cursorColumn), colours};
  arguments.insert(arguments.end(), run.begin(), run.end());

  HANDLE inputRead = nullptr;
  HANDLE inputWrite = nullptr;
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0) ||
      !CreatePipe(&outputRead, &outputWrite, nullptr, 0))
    throw std::runtime_error("no pipes for the pseudo console");
  HPCON console = nullptr;
  if (FAILED(CreatePseudoConsole(
          COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)},
          inputRead, outputWrite, 0, &console)))
    throw std::runtime_error("no pseudo console");
  // What the pseudo console sends on must be taken, or it stops.
  std::thread drain([outputRead] {
    char bytes[4096];
    DWORD count = 0;
    while (ReadFile(outputRead, bytes, sizeof bytes, &count, nullptr) &&
           count > 0) {
    }
  });

  SIZE_T size = 0;
  // This call only asks for the size the list needs; the second one, on the buffer, sets it up.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> listBytes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  // The attribute's value is the console handle itself, not a pointer to it.
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                            console, sizeof console, nullptr, nullptr);
  STARTUPINFOEXW startup = {};
  // The size of the extended structure, which goes with EXTENDED_STARTUPINFO_PRESENT below.
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  // A string of its own, since CreateProcessW may write to the command line it is given.
  std::wstring commandLine = commandLineOf(arguments);
  const std::wstring workingDirectory = toWideText(directory);
  PROCESS_INFORMATION process = {};
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     directory.empty() ? nullptr : workingDirectory.c_str(),
                     &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(list);
  if (started) {
    // A probe still running after 60 seconds is ended, so that a hung run cannot hold up the
    // tests.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
      TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // The drain thread is still reading here, as closing the console can send last output. Its
  // ReadFile fails only once the write end is closed too, so that comes before the join, and the
  // read end is closed after it.
  ClosePseudoConsole(console);
  CloseHandle(outputWrite);
  drain.join();
  CloseHandle(outputRead);
  CloseHandle(inputRead);
  CloseHandle(inputWrite);
  // Thrown only now, with the thread joined: destroying a joinable std::thread would end the whole
  // test process.
  if (!started) throw std::runtime_error("the console probe did not start");

  std::ifstream dump(dumpPath, std::ios::binary);
  if (!dump) throw std::runtime_error("the console probe wrote nothing");
  ProbeResult result;
  result.screen = parseScreen(dump, result);
  return result;
}

}  // namespace pwb::testing
