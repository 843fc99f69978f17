#include "common/host/windows_console.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/host/memory_exhaustion.h"
#include "common/host/windows_command_line.h"
#include "common/host/windows_file_system.h"
#include "common/host/windows_text.h"

namespace pwb {

namespace {

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode) != 0;
}

bool writeAll(HANDLE handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD done = 0;
    const auto count =
        static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(handle, bytes, count, &done, nullptr) || done == 0)
      return false;
    bytes += done;
    size -= done;
  }
  return true;
}

// How many bytes at the end of `text` begin a UTF-8 character that the
// text cuts short: a console write of them waits for the rest.
std::size_t unfinishedCharacter(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte >= 0xF0   ? 4
                               : byte >= 0xE0 ? 3
                               : byte >= 0xC0 ? 2
                                              : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Text reaches a console through its wide call, so that every name shows
// as the system spells it, whatever the console's code page; a file or a
// pipe gets the UTF-8 bytes as they are.
bool writeToConsole(HANDLE console, std::string_view text) {
  const std::wstring wide = toWideReplacing(text);
  const wchar_t* units = wide.data();
  std::size_t size = wide.size();
  while (size > 0) {
    DWORD done = 0;
    const auto count = static_cast<DWORD>(std::min<std::size_t>(size, 8192));
    if (!WriteConsoleW(console, units, count, &done, nullptr) || done == 0)
      return false;
    units += done;
    size -= done;
  }
  return true;
}

// The host's line end on standard error, as its other text for people has.
std::string withCrLf(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 2);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) text += '\r';
    text += line[i];
  }
  return text;
}

// The keyboard cannot stop a run halfway through its rewrites.
BOOL WINAPI ignoreBreaks(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool isShiftKey(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// The failure report for memory that ran out beyond what an exception
// needs, and the console whose held output goes before it.
std::string_view outOfMemoryReport;
WindowsConsole* processConsole = nullptr;

}  // namespace

void WindowsConsole::endWithoutMemory() {
  if (!endingForLackOfMemory()) std::abort();
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (processConsole) {
    writeAll(output, processConsole->held_.data(),
             processConsole->held_.size());
    if (processConsole->keyboard_) processConsole->keyboard_->endRawInput();
  }
  writeAll(output, outOfMemoryReport.data(), outOfMemoryReport.size());
  ExitProcess(255);
}

// The console's key reading makes text of its events, which needs memory:
// this end has no key wait.
void endWithReportWhenMemoryRunsOut(std::string_view report) {
  outOfMemoryReport = report;
  std::set_terminate(WindowsConsole::endWithoutMemory);
}

WindowsConsole::WindowsConsole()
    : output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      error_(GetStdHandle(STD_ERROR_HANDLE)),
      outputIsConsole_(isConsole(output_)) {
  // The command tail as typed, in UTF-8, as the one argument: the
  // system's own splitting would take the backslash of "C:\My Projects\"
  // for an escape of the closing quote.
  std::string tail = windowsCommandTail(toUtf8(GetCommandLineW()));
  if (!tail.empty()) arguments_.push_back(std::move(tail));
  if (outputIsConsole_)
    display_ = std::make_unique<WindowsConsoleDisplay>(output_);
  processConsole = this;
}

WindowsConsole::~WindowsConsole() {
  // Bytes that never became a whole character still show, as U+FFFD.
  if (!unfinished_.empty()) writeToConsole(output_, unfinished_);
  processConsole = nullptr;
}

std::vector<std::string> WindowsConsole::arguments() const {
  return arguments_;
}

std::optional<std::string> WindowsConsole::environment(const char* name) const {
  std::wstring wideName;
  if (!toWide(name, wideName)) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(
        wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return toUtf8(value);
    }
    value.resize(length);
  }
}

std::size_t WindowsConsole::holdOutput(std::string_view bytes) {
  held_.append(bytes);
  return held_.size();
}

HostError WindowsConsole::flushOutput() {
  // Bytes that could not be written are dropped: a failed report write is
  // ignored.
  bool written = true;
  if (outputIsConsole_) {
    // A character cut by the last flush is completed by this one's bytes.
    std::string text = std::move(unfinished_);
    text += held_;
    unfinished_ = text.substr(text.size() - unfinishedCharacter(text));
    text.resize(text.size() - unfinished_.size());
    written = writeToConsole(output_, text);
  } else {
    written = writeAll(output_, held_.data(), held_.size());
  }
  const DWORD error = written ? ERROR_SUCCESS : GetLastError();
  held_.clear();
  if (written) return HostError::none;
  return error == ERROR_SUCCESS ? HostError::noSpace : windowsHostError(error);
}

void WindowsConsole::writeError(std::string_view line) {
  const std::string text = withCrLf(line);
  if (isConsole(error_)) {
    writeToConsole(error_, text);
  } else {
    writeAll(error_, text.data(), text.size());
  }
}

bool WindowsConsole::isTerminal(Stream stream) {
  return stream == Stream::input ? isConsole(GetStdHandle(STD_INPUT_HANDLE))
                                 : outputIsConsole_;
}

ConsoleDisplay* WindowsConsole::display() { return display_.get(); }

TerminalInput* WindowsConsole::input() {
  if (inputLooked_) return keyboard_.get();
  inputLooked_ = true;
  HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
  if (isConsole(standardInput)) {
    keyboard_ = std::make_unique<WindowsKeyboard>(standardInput, false);
  } else if (display_) {
    // Standard input is a file or a pipe, but standard output is the
    // console, whose keyboard can still answer.
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (isConsole(console)) {
      keyboard_ = std::make_unique<WindowsKeyboard>(console, true);
    } else if (console != INVALID_HANDLE_VALUE) {
      CloseHandle(console);
    }
  }
  return keyboard_.get();
}

WindowsKeyboard::~WindowsKeyboard() {
  endRawInput();
  if (owned_) CloseHandle(input_);
}

bool WindowsKeyboard::beginRawInput() {
  if (rawInput_) return true;
  if (!GetConsoleMode(input_, &savedInputMode_)) return false;
  // Ctrl-C is a key like any other here, as in raw terminal input.
  const DWORD raw = savedInputMode_ &
                    ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                        ENABLE_PROCESSED_INPUT);
  if (!SetConsoleMode(input_, raw)) return false;
  rawInput_ = true;
  return true;
}

void WindowsKeyboard::endRawInput() {
  if (!rawInput_) return;
  SetConsoleMode(input_, savedInputMode_);
  rawInput_ = false;
}

void WindowsKeyboard::discardTypedAhead() {
  typed_.clear();
  highSurrogate_ = 0;
  FlushConsoleInputBuffer(input_);
}

bool WindowsKeyboard::takeInputEvent(DWORD timeoutMs) {
  if (WaitForSingleObject(input_, timeoutMs) != WAIT_OBJECT_0) return false;
  // One event at a time: keys after the one wanted stay in the console
  // for whoever reads next.
  INPUT_RECORD event;
  DWORD count = 0;
  if (!ReadConsoleInputW(input_, &event, 1, &count) || count != 1) return false;
  if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown)
    return true;
  const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
  const wchar_t character = key.uChar.UnicodeChar;
  if (character == 0) {
    if (!isShiftKey(key.wVirtualKeyCode)) typed_ += '\0';
    return true;
  }
  if (character >= 0xD800 && character < 0xDC00) {
    highSurrogate_ = character;
    return true;
  }
  std::wstring text;
  if (character >= 0xDC00 && character < 0xE000 && highSurrogate_ != 0)
    text += highSurrogate_;
  highSurrogate_ = 0;
  text += character;
  typed_ += toUtf8(text);
  return true;
}

std::size_t WindowsKeyboard::readInput(char* buffer, std::size_t size,
                                       int timeoutMs) {
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
  while (typed_.empty()) {
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      const ULONGLONG now = GetTickCount64();
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    if (!takeInputEvent(wait)) return 0;
    if (typed_.empty() && timeoutMs >= 0 && GetTickCount64() >= deadline)
      return 0;
  }
  const std::size_t count = std::min(size, typed_.size());
  std::copy_n(typed_.begin(), count, buffer);
  typed_.erase(0, count);
  return count;
}

void WindowsConsole::protectRun() { SetConsoleCtrlHandler(ignoreBreaks, TRUE); }

}  // namespace pwb
