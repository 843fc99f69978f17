/*
 * Starts programs under test and gathers their exit code, output and errors, with the text, path
 * and file helpers that this needs. Both run functions build one wide command line and hand it to
 * a shared launcher, which sends the child's streams to files in a scratch directory, waits for it
 * to end and reads the files back. Text is UTF-8 outside and is widened just before a system call.
 * Set-up failures are thrown as std::runtime_error, while the child's own failure shows only in
 * its exit code.
 */
#include "tests/windows/windows_runner.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "common/host/windows_text.h"

namespace pwb::testing {

namespace {

// Closed when it goes, whatever happens in between.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and other calls as null, so neither is
    // closed.
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr)
      CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD creation) {
  // TRUE marks the handle as inheritable; without it the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherited, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One argument as the system's command-line splitter reads it back:
// quotes around it when it holds blanks or quotes, and backslashes doubled
// where they stand before a quote.
std::wstring quotedArgument(const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!argument.empty() &&
      argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring text = L"\"";
  // Backslashes are held back until the next character shows whether they must be doubled.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Doubling keeps the backslashes and the extra one escapes the quote: one backslash before a
      // quote becomes three.
      text.append(backslashes * 2 + 1, L'\\');
    } else {
      text.append(backslashes, L'\\');
    }
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

// Runs `commandLine`, the program's name first, as it stands.
ProgramResult runCommandLineIn(const std::string& directory,
                               const std::string& program,
                               std::wstring commandLine) {
  // Lives until the results are read, then takes the stream files with it.
  ScratchDirectory streams;
  const std::wstring outputPath = toWideText(streams.file("output"));
  const std::wstring errorPath = toWideText(streams.file("errors"));
  ProgramResult result;
  {
    // The inner block closes these handles before the files are read back.
    OwnedHandle input(inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    OwnedHandle output(inheritable(outputPath, GENERIC_WRITE, CREATE_ALWAYS));
    OwnedHandle errors(inheritable(errorPath, GENERIC_WRITE, CREATE_ALWAYS));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = errors.get();
    const std::wstring workingDirectory = toWideText(directory);
    const std::wstring application = toWideText(program);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, hence the by-value parameter and data(). The
    // TRUE lets the child inherit the three stream handles.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr,
                        nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        workingDirectory.c_str(), &startup, &process))
      throw std::runtime_error("cannot start " + program);
    // The exit code is final only once the process has ended. With files in place of pipes, a
    // child with much output cannot block on an unread stream.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    result.exitCode = static_cast<int>(exitCode);
  }
  result.output = streams.read("output");
  result.errors = streams.read("errors");
  return result;
}

}  // namespace

std::wstring toWideText(const std::string& text) {
  std::wstring wide;
  if (!toWide(text, wide)) throw std::runtime_error("not UTF-8: " + text);
  return wide;
}

std::string toUtf8Text(const std::wstring& text) { return toUtf8(text); }

std::wstring commandLineOf(const std::vector<std::string>& arguments) {
  std::wstring line;
  for (const std::string& argument : arguments) {
    // Even an empty argument is quoted to two characters, so the line is empty only before the
    // first one.
    if (!line.empty()) line += L' ';
    line += quotedArgument(toWideText(argument));
  }
  return line;
}

// C:/a/b becomes \\?\C:\a\b. The slashes must be turned first, since the prefix switches off the
// system's own conversion.
std::wstring longPath(const std::string& path) {
  std::wstring wide = toWideText(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // Only an absolute path has a long form.
  const bool absolute =
      (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') ||
      wide.rfind(L"\\\\", 0) == 0;
  // Relative paths and those already prefixed go back with only their slashes turned.
  if (!absolute || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  return L"\\\\?\\" + wide;
}

ProgramResult runProgramIn(const std::string& directory,
                           const std::string& program,
                           const std::vector<std::string>& arguments) {
  // By convention the first word is the program's name, so the arguments proper start at the
  // second.
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return runCommandLineIn(directory, program, commandLineOf(words));
}

ProgramResult runProgramWithTailIn(const std::string& directory,
                                   const std::string& program,
                                   const std::string& tail) {
  // Only the name is quoted; the tail goes in unaltered, so tests can pass unbalanced quotes or
  // trailing blanks.
  return runCommandLineIn(directory, program,
                          commandLineOf({program}) + L" " + toWideText(tail));
}

ScratchDirectory::ScratchDirectory() {
  wchar_t temporary[MAX_PATH + 1];
  // The returned path ends in a backslash, so the directory's name can follow directly.
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0) throw std::runtime_error("no temporary directory");
  // Shared by all instances in the process; together with the process id it gives names such as
  // pwb-test-4120-1.
  static unsigned counter = 0;
  for (;;) {
    const std::wstring candidate = std::wstring(temporary, length) +
                                   L"pwb-test-" +
                                   std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(++counter);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = toUtf8Text(candidate);
      return;
    }
    // A name left by an earlier process with the same id just moves on to the next number; other
    // errors would recur forever, so they throw.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot make a scratch directory");
  }
}

ScratchDirectory::~ScratchDirectory() {
  // Read-only files, which a test made so, are removed all the same.
  std::error_code ignored;
  const std::filesystem::path root(longPath(path_));
  // The error_code overloads keep file system errors from being thrown out of the destructor; an
  // error while stepping ends the loop.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(ignored))
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(root, ignored);
}

// Only builds the path, creating nothing: a/b gives a\b below the scratch directory.
std::string ScratchDirectory::file(const std::string& name) const {
  std::string path = path_ + "\\" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void ScratchDirectory::write(const std::string& name,
                             const std::string& bytes) const {
  writeWholeFile(file(name), bytes);
}

std::string ScratchDirectory::read(const std::string& name) const {
  return readWholeFile(file(name));
}

void ScratchDirectory::makeDirectory(const std::string& name) const {
  // Makes one level only: the parent must exist, and a directory already there is an error.
  if (!CreateDirectoryW(longPath(file(name)).c_str(), nullptr))
    throw std::runtime_error("cannot make " + file(name));
}

std::string readWholeFile(const std::string& path) {
  // Sharing for writing lets a file be read while another handle still has it open for writing.
  OwnedHandle file(CreateFileW(longPath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot read " + path);
  std::string bytes;
  char block[65536];
  DWORD count = 0;
  // A successful read of zero bytes marks the end of the file.
  while (ReadFile(file.get(), block, sizeof block, &count, nullptr) &&
         count > 0)
    bytes.append(block, count);
  return bytes;
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  // Replaces existing contents, and with no sharing fails while another handle has the file open.
  OwnedHandle file(CreateFileW(longPath(path).c_str(), GENERIC_WRITE, 0,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
  DWORD count = 0;
  // The count check catches short writes, and also sizes beyond 32 bits, which the cast cuts down
  // so that the count cannot match.
  if (file.get() == INVALID_HANDLE_VALUE ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                 &count, nullptr) ||
      count != bytes.size())
    throw std::runtime_error("cannot write " + path);
}

}  // namespace pwb::testing
