// The built Windows programs on real files, redirected: drive letters,
// both separators, names without regard to case, the hidden, system and
// read-only attributes, a file another program holds, long paths and
// names outside ASCII.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/expected_report.h"
#include "tests/failure_report.h"
#include "tests/windows/windows_runner.h"

namespace pwb::testing {
namespace {

// Marker and blank are both eight bytes long, so a cleaned file keeps its length and everything
// behind the marker stays where it was.
const std::string marker = "#$(OBJS)";
const std::string blank = "        ";
// The setting before and after a switch to debug, in a makefile and in a status file. The lines
// carry no line ends; crlfLines or the case itself adds them.
const std::string mak0 = "DEBUG = 0";
const std::string mak1 = "DEBUG = 1";
const std::string sts0 = "    build: macro DEBUG \"0\"";
const std::string sts1 = "    build: macro DEBUG \"1\"";
// The last line of every report whose run is expected to succeed.
const std::string ok = "ok\r\n";

// Moves only the ASCII letters, by 32; the bytes of a UTF-8 character stay as they are. The
// expected reports follow the same rule: "prüfung" is shown as "PRüFUNG", with the small ü.
std::string raised(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// The counterpart of raised(), again for ASCII letters only. It makes the path differ from its
// spelling on disk, so that the programs have to find it without regard to case.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// "{dir}" stands for the scratch directory's absolute path as a user might
// type it, in lower case; "{DIR}" for it as the report shows it, raised.
std::string expanded(std::string text, const std::string& directory) {
  // The two marks differ only in case and are replaced one after the other, each as often as it
  // occurs. The search starts again from the front after each replacement, so the directory's own
  // path must not contain a mark.
  for (const auto& [mark, value] :
       {std::pair{std::string("{dir}"), lowered(directory)},
        std::pair{std::string("{DIR}"), raised(directory)}})
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
      text.replace(at, mark.size(), value);
  return text;
}

// A drive letter that names no drive on this machine.
std::string missingDrive() {
  // One bit for each drive letter, starting with A at bit 0; Q is bit 16.
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter)
    if (!(drives & (1u << (letter - 'A')))) return std::string(1, letter);
  // Reached only when Q to Y all name drives.
  return "B";
}

// Another program that holds a file open and shares it with nobody, for
// as long as this lives.
class HeldFile {
 public:
  // Starts the file holder as a child process with a pipe to its input and one from its output,
  // and returns only once the child has reported back. Waiting matters: a program started earlier
  // might open the file before the child holds it. Each failure throws, so a test never runs
  // without the lock it asked for.
  explicit HeldFile(const std::string& path) {
    // TRUE makes all four pipe ends inheritable; the two that stay on this side are taken out
    // again below.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    // CreatePipe gives the reading end first. The child reads its input and this side writes it;
    // for the output it is the other way round.
    if (!CreatePipe(&childInput, &input_, &inherited, 0) ||
        !CreatePipe(&output_, &childOutput, &inherited, 0))
      throw std::runtime_error("no pipes");
    // The child must not inherit this side's ends. With its own copy of the writing end of its
    // input, it would never see that input end when the destructor closes `input_`.
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    // The child's error messages go where the test's own go.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may write into the command line it is given, so it needs a string of its own
    // that can be changed.
    std::wstring commandLine = commandLineOf({FILE_HOLDER_PATH, path});
    // The fifth argument, TRUE, lets the child inherit handles; without it the pipe ends in
    // `startup` would mean nothing there.
    const bool started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process_);
    // The child has its own copies by now. If this side kept the writing end of the output open,
    // ReadFile below would wait forever for a child that ended without a word, instead of failing.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (!started) throw std::runtime_error("cannot start the file holder");
    // The holder's report is five bytes long. Fewer bytes, or a pipe that closes first, count as a
    // failure to hold the file.
    char said[5];
    DWORD count = 0;
    if (!ReadFile(output_, said, sizeof said, &count, nullptr) || count != 5)
      throw std::runtime_error("the file holder could not hold " + path);
  }
  // Closing `input_` comes first because it is the signal: the child's input ends. Only then is
  // there a point in waiting for it, ten seconds at most, so a child that hangs cannot stop the
  // tests for good. `output_` stays open until after the wait.
  ~HeldFile() {
    CloseHandle(input_);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    CloseHandle(output_);
  }
  // A copy would close the same handles a second time.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  // This side's ends of the pipes: `input_` is written to by nobody and only closed, `output_` is
  // read once in the constructor.
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  PROCESS_INFORMATION process_ = {};
};

// One folder or file to create before the run. For a folder only the name counts.
struct ProjectEntry {
  std::string name;  // relative to the scratch directory; "/" ends a folder
  std::string bytes;
  // 0 leaves the file with the attributes it was created with.
  DWORD attributes = 0;
};

// One run of a program: what is on disk before, what is typed, and what has to come out. The cases
// are filled in by position, so a new field belongs at the end, and a field left out keeps its
// default: no failure, no file changed, none held, nothing on standard error.
struct ProgramCase {
  const char* name;
  // "OBJRUB" selects that program and any other text MODSET. It is also passed on to
  // expectFailureReport when a failure is expected.
  std::string program;
  std::vector<ProjectEntry> entries;
  // May contain "{dir}", as may the report and the errors; the path is known only once the scratch
  // directory exists.
  std::vector<std::string> arguments;
  // The report up to the failure report, when `failure` is set.
  std::string report;
  // 0 expects exit code 0 and exactly `report`; any other number expects exit code 255 and a
  // failure report with that number behind `report`.
  int failure = 0;
  std::map<std::string, std::string> after;  // every other file unchanged
  std::string held;                          // a file another program holds
  // The whole of standard error, compared exactly, so an empty text means that the program may
  // write nothing there.
  std::string errors;
  // GoogleTest finds this by its name and prints the case's name in its messages instead of the
  // object's bytes.
  friend void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
  }
};

// Used by the TEST_P below and its two instantiations, which run under the prefixes Objrub and
// Modset. The plain TESTs further down share the suite's name but not this fixture.
class WindowsProgram : public ::testing::TestWithParam<ProgramCase> {};

// Builds the project, runs the program in it with its output redirected, and then compares the
// exit code, both output streams and the bytes of every file the case created.
TEST_P(WindowsProgram, ReportAndFilesAreExact) {
  const ProgramCase& c = GetParam();
  ScratchDirectory scratch;
  std::map<std::string, std::string> before;
  // Entries are created in the order given, so a folder has to stand before the files in it.
  for (const ProjectEntry& entry : c.entries) {
    if (entry.name.back() == '/') {
      scratch.makeDirectory(entry.name);
      continue;
    }
    scratch.write(entry.name, entry.bytes);
    // Only files are remembered here; this map is what the last loop compares against.
    before[entry.name] = entry.bytes;
    // Comes after the write, which a read-only file would refuse.
    if (entry.attributes != 0) {
      ASSERT_TRUE(SetFileAttributesW(longPath(scratch.file(entry.name)).c_str(),
                                     entry.attributes));
    }
  }
  std::vector<std::string> arguments;
  arguments.reserve(c.arguments.size());
  for (const std::string& argument : c.arguments)
    arguments.push_back(expanded(argument, scratch.path()));
  const std::string program = c.program == "OBJRUB" ? OBJRUB_PATH : MODSET_PATH;
  ProgramResult result;
  if (c.held.empty()) {
    result = runProgramIn(scratch.path(), program, arguments);
  } else {
    // Lives just as long as the run. The file has to be free again before scratch.read below,
    // since the holder shares it with nobody.
    const HeldFile held(scratch.file(c.held));
    result = runProgramIn(scratch.path(), program, arguments);
  }
  const std::string report = expanded(c.report, scratch.path());
  // Each failure ends in the same exit code, 255; the number itself appears only in the output.
  if (c.failure != 0) {
    EXPECT_EQ(result.exitCode, 255);
    expectFailureReport(result.output, report, c.failure, c.program);
  } else {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, report);
  }
  EXPECT_EQ(result.errors, expanded(c.errors, scratch.path()));
  // Goes through all files, not only those in `after`. A hidden file, or one the program had not
  // reached when it failed, has to have kept its bytes.
  for (const auto& [name, bytes] : before) {
    const auto changed = c.after.find(name);
    EXPECT_EQ(scratch.read(name),
              changed == c.after.end() ? bytes : changed->second)
        << name;
  }
}

// The setting stands between two other lines, so a rewrite that touched its neighbours would show
// in the comparison.
std::string makefile(const std::string& setting) {
  return crlfLines({"ORIGIN = PWB", setting, "PROJ = HELLO"});
}

// The setting belongs to the "[shared-]" section, with another section right behind it.
std::string statusFile(const std::string& setting) {
  return crlfLines({"[shared-]", setting, "[edit-]"});
}

// "x" and CR LF are three bytes and the report counts from 1, so the marker is at 4.
const std::string withMarker = crlfLines({"x", marker});  // marker at 4
// What withMarker has to become: the same length, with blanks in place of the marker.
const std::string cleaned = crlfLines({"x", blank});
// Characters of two, three and four bytes in UTF-8. The report fills its columns by bytes, so a
// name with one of these is followed by fewer blanks than its width on the screen would suggest.
const std::string umlaut = "\xc3\xbc";                 // ü
const std::string japan = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
const std::string aUmlaut = "\xc3\x84";                // Ä
const std::string sharpS = "\xc3\x9f";                 // ß
const std::string oUmlaut = "\xc3\x96";                // Ö
const std::string grinning = "\xf0\x9f\x98\x80";       // U+1F600
// The longest name a component may have, and one more.
const std::string longestName(255, 'L');
// Made of capitals so that the report, which raises typed names, shows it unchanged.
const std::string nameTooLong(256, 'L');
// Has to be defined before `deep`, whose initializer uses it; strings at this level are
// initialized in the order they stand in.
const std::string folder = "a-folder-of-a-deep-project/";
// Folders of 27 characters are added until there are at least 280, which gives 11 folders and 297
// characters. That is past 260 even without the scratch directory in front.
const std::string deep = [] {
  std::string path;
  while (path.size() < 280) path += folder;
  return path;
}();

// The folders of `deep`, outermost first, and a makefile in the last.
std::vector<ProjectEntry> deepProject() {
  std::vector<ProjectEntry> entries;
  // Takes the beginnings of `deep` that end with a folder: 27 characters, then 54, and so on up to
  // 297. Each one ends in "/", so the test creates it as a folder, and its parent always comes
  // before it.
  for (std::size_t end = folder.size(); end <= deep.size();
       end += folder.size())
    entries.push_back({deep.substr(0, end)});
  // The only file, at a path no shorter than `deep` itself.
  entries.push_back({deep + "DEEP.MAK", withMarker});
  return entries;
}

// The expected text ends where the run stops. A directory that cannot be listed leaves just an
// empty line, while one that does not exist is reported with 0 files and still ends in ok. A
// read-only B.MAK fails only after its marker was found, so its row already shows the 4; a held
// A.MAK fails before that. Typed directories appear raised and file names as they are on disk,
// sorted without regard to case: "con.mak" stands between COM1.MAK and LPT1.MAK.
INSTANTIATE_TEST_SUITE_P(
    Objrub, WindowsProgram,
    ::testing::Values(
        ProgramCase{"DriveLetterAndLowerCase",
                    "OBJRUB",
                    {{"Proj/"}, {"Proj/A.MAK", withMarker}},
                    {"{dir}\\proj"},
                    objrubHeader("{DIR}\\PROJ\\*.MAK", 1) +
                        "A.MAK              4 - Updated\r\n" + ok,
                    0,
                    {{"Proj/A.MAK", cleaned}}},
        ProgramCase{"DriveWithNoDriveBehindIt",
                    "OBJRUB",
                    {{"A.MAK", withMarker}},
                    {missingDrive() + ":\\proj"},
                    "\r\n",
                    68,
                    {},
                    "",
                    "objrub: " + missingDrive() +
                        ":\\PROJ\\: cannot list: no such device or drive "
                        "(error 68)\r\n"},
        ProgramCase{"BothSeparatorsAndADoubledOne",
                    "OBJRUB",
                    {{"sub/"}, {"sub/dir/"}, {"sub/dir/A.MAK", withMarker}},
                    {"sub/dir/"},
                    objrubHeader("SUB/DIR/\\*.MAK", 1) +
                        "A.MAK              4 - Updated\r\n" + ok,
                    0,
                    {{"sub/dir/A.MAK", cleaned}}},
        ProgramCase{"NamesAsTheFileSystemSpellsThem",
                    "OBJRUB",
                    {{"hello.mak", withMarker},
                     {"World.Mak", "x\r\n"},
                     {"Z.MAKE", withMarker}},
                    {},
                    objrubHeader(".\\*.MAK", 2) +
                        "hello.mak          4 - Updated\r\n"
                        "World.Mak       none\r\n" +
                        ok,
                    0,
                    {{"hello.mak", cleaned}}},
        ProgramCase{"HiddenAndSystemFilesAreNotListed",
                    "OBJRUB",
                    {{"A.MAK", withMarker},
                     {"HIDDEN.MAK", withMarker, FILE_ATTRIBUTE_HIDDEN},
                     {"SYSTEM.MAK", withMarker, FILE_ATTRIBUTE_SYSTEM},
                     {".DOT.MAK", withMarker}},
                    {},
                    objrubHeader(".\\*.MAK", 2) +
                        ".DOT.MAK           4 - Updated\r\n"
                        "A.MAK              4 - Updated\r\n" +
                        ok,
                    0,
                    {{"A.MAK", cleaned}, {".DOT.MAK", cleaned}}},
        ProgramCase{"ReadOnlyMakefileWithAMarker",
                    "OBJRUB",
                    {{"A.MAK", "x\r\n", FILE_ATTRIBUTE_READONLY},
                     {"B.MAK", withMarker, FILE_ATTRIBUTE_READONLY}},
                    {},
                    objrubHeader(".\\*.MAK", 2) +
                        "A.MAK           none\r\nB.MAK              4",
                    75,
                    {},
                    "",
                    "objrub: .\\B.MAK: cannot open for writing: access denied "
                    "(error 75)\r\n"},
        ProgramCase{"MakefileHeldByAnotherProgram",
                    "OBJRUB",
                    {{"A.MAK", withMarker}},
                    {},
                    objrubHeader(".\\*.MAK", 1) + "A.MAK         ",
                    70,
                    {},
                    "A.MAK",
                    "objrub: .\\A.MAK: cannot open: the file is in use or "
                    "locked (error 70)\r\n"},
        ProgramCase{"PathLongerThan260Characters",
                    "OBJRUB",
                    deepProject(),
                    {"{dir}\\" + deep},
                    // Longer than the rest of the line: an item of its own,
                    // on a line of its own.
                    objrubHeader("{DIR}\\" + raised(deep) + "\\*.MAK", 1) +
                        "DEEP.MAK           4 - Updated\r\n" + ok,
                    0,
                    {{deep + "DEEP.MAK", cleaned}}},
        ProgramCase{"NamesOutsideAscii",
                    "OBJRUB",
                    {{"Pr" + umlaut + "fung/"},
                     {"Pr" + umlaut + "fung/Gr" + umlaut + "n.mak", withMarker},
                     {"Pr" + umlaut + "fung/" + japan + ".MAK", "x\r\n"}},
                    {"pr" + umlaut + "fung"},
                    objrubHeader("PR" + umlaut + "FUNG\\*.MAK", 2) + "Gr" +
                        umlaut + "n.mak          4 - Updated\r\n" + japan +
                        ".MAK      none\r\n" + ok,
                    0,
                    {{"Pr" + umlaut + "fung/Gr" + umlaut + "n.mak", cleaned}}},
        // Names the system keeps for devices are files in a directory.
        ProgramCase{"MakefilesNamedLikeDevices",
                    "OBJRUB",
                    {{"r/"},
                     {"r/AUX.MAK", withMarker},
                     {"r/con.mak", withMarker},
                     {"r/NUL.MAK", "x\r\n"},
                     {"r/PRN.MAK", withMarker},
                     {"r/COM1.MAK", withMarker},
                     {"r/LPT1.MAK", withMarker},
                     {"r/Z.MAK", withMarker}},
                    {"r"},
                    objrubHeader("R\\*.MAK", 7) +
                        "AUX.MAK            4 - Updated\r\n"
                        "COM1.MAK           4 - Updated\r\n"
                        "con.mak            4 - Updated\r\n"
                        "LPT1.MAK           4 - Updated\r\n"
                        "NUL.MAK         none\r\n"
                        "PRN.MAK            4 - Updated\r\n"
                        "Z.MAK              4 - Updated\r\n" +
                        ok,
                    0,
                    {{"r/AUX.MAK", cleaned},
                     {"r/con.mak", cleaned},
                     {"r/PRN.MAK", cleaned},
                     {"r/COM1.MAK", cleaned},
                     {"r/LPT1.MAK", cleaned},
                     {"r/Z.MAK", cleaned}}},
        ProgramCase{"MissingDirectoryIsNamedOnStandardError",
                    "OBJRUB",
                    {{"A.MAK", withMarker}},
                    {"nowhere"},
                    objrubHeader("NOWHERE\\*.MAK", 0) + ok,
                    0,
                    {},
                    "",
                    "objrub: directory 'NOWHERE\\' not found\r\n"},
        // Redirected, standard error holds the names in UTF-8; the
        // report's zones count bytes, as on POSIX.
        ProgramCase{"NamesOutsideAsciiOnStandardError",
                    "OBJRUB",
                    {{aUmlaut + "/"},
                     {aUmlaut + "/" + sharpS + ".MAK", "x\n"},
                     {aUmlaut + "/" + grinning + ".MAK", withMarker,
                      FILE_ATTRIBUTE_READONLY}},
                    {aUmlaut},
                    objrubHeader(aUmlaut + "\\*.MAK", 2) + sharpS +
                        ".MAK          none\r\n" + grinning +
                        ".MAK           4",
                    75,
                    {},
                    "",
                    "objrub: " + aUmlaut + "\\" + grinning +
                        ".MAK: cannot open for writing: access denied (error "
                        "75)\r\n"
                        "objrub: " +
                        aUmlaut + "\\" + sharpS +
                        ".MAK: lines end in LF alone, not CR LF; LF alone ends "
                        "no line (save it with CR LF line ends: your editor's "
                        "line-end setting, or git's core.autocrlf)\r\n"},
        ProgramCase{
            "MissingDirectoryOutsideAscii",
            "OBJRUB",
            {},
            {oUmlaut + japan},
            objrubHeader(oUmlaut + japan + "\\*.MAK", 0) + ok,
            0,
            {},
            "",
            "objrub: directory '" + oUmlaut + japan + "\\' not found\r\n"},
        // A name longer than any the system allows names no directory
        // there could be: 64, as on POSIX, whatever code the system gives.
        ProgramCase{"NameLongerThanTheSystemAllows",
                    "OBJRUB",
                    {{"A.MAK", withMarker}},
                    {nameTooLong},
                    "\r\n",
                    64,
                    {},
                    "",
                    "objrub: " + nameTooLong +
                        "\\: cannot list: the name is too long (error 64)\r\n"},
        ProgramCase{"NameTooLongInsideTheAbsolutePath",
                    "OBJRUB",
                    {{"A.MAK", withMarker}},
                    {"{dir}\\" + nameTooLong + "\\sub"},
                    "\r\n",
                    64,
                    {},
                    "",
                    "objrub: {DIR}\\" + nameTooLong +
                        "\\SUB\\: cannot list: the name is too long (error "
                        "64)\r\n"},
        // The longest name there can be is only not there.
        ProgramCase{"LongestNameIsOnlyNotThere",
                    "OBJRUB",
                    {{"A.MAK", withMarker}},
                    {longestName},
                    objrubHeader(longestName + "\\*.MAK", 0) + ok,
                    0,
                    {},
                    "",
                    "objrub: directory '" + longestName + "\\' not found\r\n"},
        ProgramCase{"LineEndsOtherThanCrLfAreNamedOnStandardError",
                    "OBJRUB",
                    {{"proj/"},
                     {"proj/A.MAK", "x\n" + marker + "\n"},
                     {"proj/B.MAK", "x\r" + marker + "\r"}},
                    {"proj"},
                    objrubHeader("PROJ\\*.MAK", 2) +
                        "A.MAK           none\r\n"
                        "B.MAK              3 - Updated\r\n" +
                        ok,
                    0,
                    {{"proj/B.MAK", "x\r" + blank + "\r"}},
                    "",
                    "objrub: PROJ\\A.MAK: lines end in LF alone, not CR LF; "
                    "LF alone ends no line (save it with CR LF line ends: "
                    "your editor's line-end setting, or git's "
                    "core.autocrlf)\r\n"
                    "objrub: PROJ\\B.MAK: lines end in CR alone, not CR LF "
                    "(save it with CR LF line ends: your editor's line-end "
                    "setting)\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Modset, WindowsProgram,
    ::testing::Values(
        ProgramCase{
            "DriveLetterAndLowerCase",
            "MODSET",
            {{"Proj/"},
             {"Proj/a.mak", makefile(mak0)},
             {"Proj/a.sts", statusFile(sts0)}},
            // The current directory of drive C, the scratch
            // directory: the mode line stays one line.
            {"/1", "c:proj"},
            modsetHeader("C:PROJ\\", 1, 1) +
                modsetRow("a.mak", "UPDATED", "a.sts", "UPDATED") + ok,
            0,
            {{"Proj/a.mak", makefile(mak1)}, {"Proj/a.sts", statusFile(sts1)}}},
        ProgramCase{"DriveWithNoDriveBehindIt",
                    "MODSET",
                    {{"A.MAK", makefile(mak0)}},
                    {"/1", missingDrive() + ":proj"},
                    "",
                    68,
                    {},
                    "",
                    "modset: " + missingDrive() +
                        ":PROJ\\: cannot list: no such device or drive "
                        "(error 68)\r\n"},
        ProgramCase{"HiddenStatusFileLeavesTheRowsToTheOthers",
                    "MODSET",
                    {{"A.MAK", makefile(mak1)},
                     {"B.MAK", makefile(mak1)},
                     {"A.STS", statusFile(sts1), FILE_ATTRIBUTE_HIDDEN},
                     {"B.STS", statusFile(sts1)}},
                    {"/0"},
                    modsetHeader(".\\", 2, 1, "RELEASE") +
                        modsetRow("A.MAK", "UPDATED", "B.STS", "UPDATED") +
                        modsetRow("B.MAK", "UPDATED") + ok,
                    0,
                    {{"A.MAK", makefile(mak0)},
                     {"B.MAK", makefile(mak0)},
                     {"B.STS", statusFile(sts0)}}},
        ProgramCase{"NameLongerThanTheSystemAllows",
                    "MODSET",
                    {{"A.MAK", makefile(mak0)}},
                    {"/1", "{dir}\\" + nameTooLong},
                    "",
                    64,
                    {},
                    "",
                    "modset: {DIR}\\" + nameTooLong +
                        "\\: cannot list: the name is too long (error 64)\r\n"},
        ProgramCase{"LineEndsInLfAloneAreNamedOnStandardError",
                    "MODSET",
                    {{"A.MAK", "ORIGIN = PWB\n" + mak0 + "\n"},
                     {"A.STS", "[shared-]\n" + sts0 + "\n"}},
                    {"/1"},
                    modsetHeader(".\\", 1, 1) +
                        modsetRow("A.MAK", "  n/c  ", "A.STS", "  n/c  ") + ok,
                    0,
                    {},
                    "",
                    "modset: .\\A.MAK: lines end in LF alone, not CR LF; LF "
                    "alone ends no line (save it with CR LF line ends: your "
                    "editor's line-end setting, or git's core.autocrlf)\r\n"
                    "modset: .\\A.STS: lines end in LF alone, not CR LF; LF "
                    "alone ends no line (save it with CR LF line ends: your "
                    "editor's line-end setting, or git's core.autocrlf)\r\n"},
        ProgramCase{"ReadOnlyStatusFile",
                    "MODSET",
                    {{"A.MAK", makefile(mak0)},
                     {"A.STS", statusFile(sts0), FILE_ATTRIBUTE_READONLY}},
                    {"/1"},
                    modsetHeader(".\\", 1, 1) + "A.MAK         UPDATED       "
                                                "A.STS         ",
                    75,
                    {{"A.MAK", makefile(mak1)}},
                    "",
                    "modset: .\\A.STS: cannot open for writing: access denied "
                    "(error 75)\r\n"},
        ProgramCase{"StatusFileHeldByAnotherProgram",
                    "MODSET",
                    {{"A.MAK", makefile(mak0)}, {"A.STS", statusFile(sts0)}},
                    {"/1"},
                    modsetHeader(".\\", 1, 1) + "A.MAK         UPDATED       "
                                                "A.STS         ",
                    70,
                    {{"A.MAK", makefile(mak1)}},
                    "A.STS",
                    "modset: .\\A.STS: cannot open: the file is in use or "
                    "locked (error 70)\r\n"},
        ProgramCase{
            "ProjectFilesNamedLikeDevices",
            "MODSET",
            {{"AUX.MAK", makefile(mak0)},
             {"COM1.MAK", makefile(mak0)},
             {"PRN.MAK", makefile(mak1)},
             {"CON.STS", statusFile(sts0)},
             {"lpt1.sts", statusFile(sts0)},
             {"NUL.STS", statusFile(sts0)}},
            {"/1"},
            modsetHeader(".\\", 3, 3) +
                modsetRow("AUX.MAK", "UPDATED", "CON.STS", "UPDATED") +
                modsetRow("COM1.MAK", "UPDATED", "lpt1.sts", "UPDATED") +
                modsetRow("PRN.MAK", "  n/c  ", "NUL.STS", "UPDATED") + ok,
            0,
            {{"AUX.MAK", makefile(mak1)},
             {"COM1.MAK", makefile(mak1)},
             {"CON.STS", statusFile(sts1)},
             {"lpt1.sts", statusFile(sts1)},
             {"NUL.STS", statusFile(sts1)}}},
        ProgramCase{
            "NamesOutsideAscii",
            "MODSET",
            {{japan + "/"}, {japan + "/Gr" + umlaut + "n.mak", makefile(mak0)}},
            {"/1", japan + "\\"},
            modsetHeader(japan + "\\", 1, 0) +
                modsetRow("Gr" + umlaut + "n.mak", "UPDATED") + ok,
            0,
            {{japan + "/Gr" + umlaut + "n.mak", makefile(mak1)}}}),
    [](const auto& param) { return std::string(param.param.name); });

// The command tail as typed after the program's name: quotes group and
// go, a backslash is itself, blanks at the end go.
struct TailCase {
  const char* name;
  // Selects the program as in ProgramCase.
  std::string program;
  // Passed on as raw text. An argument list could not say where the quotes and blanks were typed,
  // and those are what these cases are about.
  std::string tail;
  // The whole output; the test expects each of these runs to succeed.
  std::string report;
  friend void PrintTo(const TailCase& c, std::ostream* out) { *out << c.name; }
};

// Kept apart from WindowsProgram because its cases all start from the same project and differ only
// in what is typed.
class WindowsCommandTail : public ::testing::TestWithParam<TailCase> {};

// Three directories each hold one makefile with a name of its own: A in "my proj", B in "sub", C
// in the scratch directory. The name in the report therefore shows which directory the tail was
// taken to mean.
TEST_P(WindowsCommandTail, NamesTheDirectoryTyped) {
  const TailCase& c = GetParam();
  ScratchDirectory scratch;
  scratch.makeDirectory("my proj");
  scratch.makeDirectory("sub");
  // The first line is nine characters and CR LF, eleven bytes, so the marker starts at byte 12.
  // The same file also has a setting for MODSET to change.
  scratch.write("my proj/A.MAK", crlfLines({mak0, marker}));
  scratch.write("sub/B.MAK", "x\r\n");
  scratch.write("C.MAK", "x\r\n");
  const ProgramResult result = runProgramWithTailIn(
      scratch.path(), c.program == "OBJRUB" ? OBJRUB_PATH : MODSET_PATH,
      expanded(c.tail, scratch.path()));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, expanded(c.report, scratch.path()));
  // A tail that was split or cut wrongly would name a directory that is not there, and that is
  // reported on standard error.
  EXPECT_EQ(result.errors, "");
}

// The report gives positions in hexadecimal: byte 12 is shown as C.
const std::string cleanedInMyProj = objrubHeader("MY PROJ\\*.MAK", 1) +
                                    "A.MAK              C - Updated\r\n" + ok;
// Expected by all the tails that come down to "sub": with blanks behind it, with a blank inside
// the quotes, and with empty quotes in front.
const std::string sub =
    objrubHeader("SUB\\*.MAK", 1) + "B.MAK           none\r\n" + ok;

INSTANTIATE_TEST_SUITE_P(
    Tails, WindowsCommandTail,
    ::testing::Values(
        TailCase{"QuotedEndingInABackslash", "OBJRUB", R"("my proj\")",
                 cleanedInMyProj},
        TailCase{"AbsoluteQuotedEndingInABackslash", "OBJRUB",
                 R"("{dir}\my proj\")",
                 objrubHeader("{DIR}\\MY PROJ\\*.MAK", 1) +
                     "A.MAK              C - Updated\r\n" + ok},
        TailCase{"BlankUnquoted", "OBJRUB", "my proj", cleanedInMyProj},
        TailCase{"BlankUnquotedEndingInABackslash", "OBJRUB", R"(my proj\)",
                 cleanedInMyProj},
        TailCase{"QuotesInsideTheName", "OBJRUB", R"("my "pr"oj"\)",
                 cleanedInMyProj},
        TailCase{"BlanksAtTheEndAsBeforeARedirection", "OBJRUB", "sub  ", sub},
        TailCase{"BlanksAtTheEndInsideQuotes", "OBJRUB", R"("sub " )", sub},
        TailCase{"EmptyQuotesAreTheCurrentDirectory", "OBJRUB", R"("")",
                 objrubHeader(".\\*.MAK", 1) + "C.MAK           none\r\n" + ok},
        TailCase{"EmptyQuotesBeforeADirectory", "OBJRUB", R"("" sub)", sub},
        TailCase{"SwitchThenQuotedEndingInABackslash", "MODSET",
                 R"(/1 "my proj\")",
                 modsetHeader("MY PROJ\\", 1, 0) +
                     modsetRow("A.MAK", "UPDATED") + ok},
        TailCase{"QuotedSwitchThenAbsolute", "MODSET", R"("/1" "{dir}\sub\")",
                 modsetHeader("{DIR}\\SUB\\", 1, 0) +
                     modsetRow("B.MAK", "  n/c  ") + ok}),
    [](const auto& param) { return std::string(param.param.name); });

// Runs both programs one after the other on copies of the sample project; MODSET works on the
// files as OBJRUB left them.
TEST(WindowsProgram, SampleProjectBothWays) {
  ScratchDirectory scratch;
  scratch.makeDirectory("sample");
  std::map<std::string, std::string> original;
  for (const char* name : {"CALC.MAK", "CALC.STS", "HELLO.MAK", "HELLO.STS",
                           "TERMIO.MAK", "TERMIO.STS"}) {
    // Kept in memory for the comparison at the end, while only the copy in the scratch directory
    // is ever changed.
    original[name] = readWholeFile(std::string(SAMPLE_DIR) + "/" + name);
    scratch.write(std::string("sample/") + name, original[name]);
  }
  const ProgramResult clean =
      runProgramIn(scratch.path(), OBJRUB_PATH, {"sample"});
  EXPECT_EQ(clean.exitCode, 0);
  // HELLO.MAK has two markers, and both positions stand on its one row before "Updated".
  EXPECT_EQ(clean.output, objrubHeader("SAMPLE\\*.MAK", 3) +
                              "CALC.MAK         516 - Updated\r\n"
                              "HELLO.MAK        372   424 - Updated\r\n"
                              "TERMIO.MAK      none\r\n" +
                              ok);
  // "Sample" is typed in other letter case than the folder was created with; the report shows it
  // raised all the same.
  const ProgramResult debug =
      runProgramIn(scratch.path(), MODSET_PATH, {"/1", "Sample"});
  EXPECT_EQ(debug.exitCode, 0);
  // TERMIO.MAK had no marker to clean but does have a setting to change, so the two programs'
  // results for a file do not depend on each other.
  EXPECT_EQ(debug.output,
            modsetHeader("SAMPLE\\", 3, 3) +
                modsetRow("CALC.MAK", "  n/c  ", "CALC.STS", "  n/c  ") +
                modsetRow("HELLO.MAK", "UPDATED", "HELLO.STS", "UPDATED") +
                modsetRow("TERMIO.MAK", "UPDATED", "TERMIO.STS", "UPDATED") +
                ok);
  // "n/c" has to mean that not one byte changed, and "UPDATED" that the file on disk really did.
  EXPECT_EQ(scratch.read("sample/CALC.STS"), original["CALC.STS"]);
  EXPECT_NE(scratch.read("sample/HELLO.STS"), original["HELLO.STS"]);
}

TEST(WindowsProgram, HelpAndVersionAsTyped) {
  ScratchDirectory scratch;
  // Both programs have to answer these requests in the same way.
  for (const std::string& program :
       {std::string(OBJRUB_PATH), std::string(MODSET_PATH)}) {
    const ProgramResult version =
        runProgramIn(scratch.path(), program, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Text for Windows: every line ends in CR LF.
    EXPECT_NE(
        version.output.find(" (" PACKAGE_NAME ") " PROJECT_VERSION "\r\n"),
        std::string::npos)
        << version.output;
    // As cmd passes them, a blank before a redirection included.
    for (const char* request : {"--help", "/?", "--help ", "\"-h\""}) {
      // Sent as raw text, so that the blank at the end and the quotes around -h reach the program
      // as typed.
      const ProgramResult help =
          runProgramWithTailIn(scratch.path(), program, request);
      EXPECT_EQ(help.exitCode, 0);
      // rfind with position 0 looks at the very start only, so this asks whether the text begins
      // with "Usage" and not whether it contains it.
      EXPECT_EQ(help.output.rfind("Usage", 0), 0u) << help.output;
      EXPECT_EQ(help.output.substr(help.output.size() - 2), "\r\n");
      // Visits every LF and looks at the byte before it, so a single line that ends in LF alone is
      // found and its position printed.
      for (std::size_t at = help.output.find('\n'); at != std::string::npos;
           at = help.output.find('\n', at + 1))
        EXPECT_EQ(help.output[at - 1], '\r') << request << " at " << at;
    }
  }
}

// Explorer's Properties and PowerShell's VersionInfo read the version from
// the program's version resource: the project's, in both programs.
TEST(WindowsProgram, VersionResourceIsTheProjectsVersion) {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  // The result 3 shows that all three numbers were read. The comparisons below need each of them,
  // so anything less ends the test.
  ASSERT_EQ(std::sscanf(PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch),
            3);
  for (const auto& [program, name] :
       {std::pair{std::string(OBJRUB_PATH), L"objrub.exe"},
        std::pair{std::string(MODSET_PATH), L"modset.exe"}}) {
    // The version functions used here are the wide ones and take the path in UTF-16.
    const std::wstring path = toWideText(program);
    // A size of 0 means that the file has no version resource, or could not be read.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u) << program;
    std::vector<char> resource(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, resource.data()));
    void* value = nullptr;
    UINT length = 0;
    // The query "\" asks for the fixed, numeric part. The pointer that comes back leads into
    // `resource`, which therefore has to outlive every use of it.
    ASSERT_TRUE(VerQueryValueW(resource.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Two numbers share each 32-bit value, the first in the upper half. For 1.2.3 this one is
    // 0x00010002 and the next 0x00030000, with 0 as the fourth number.
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    // Looks up one text of the resource. A key that is missing gives an empty string, so it fails
    // the comparison below instead of leading to a null pointer.
    const auto text = [&resource](const wchar_t* key) {
      void* found = nullptr;
      UINT characters = 0;
      // The eight digits are the name of the language block and have to match the one in the
      // programs' resource; with any other block each lookup would come back empty.
      const std::wstring query =
          std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
      if (!VerQueryValueW(resource.data(), query.c_str(), &found, &characters))
        return std::wstring();
      return std::wstring(static_cast<const wchar_t*>(found));
    };
    EXPECT_EQ(text(L"ProductVersion"), toWideText(PROJECT_VERSION));
    EXPECT_EQ(text(L"FileVersion"), toWideText(PROJECT_VERSION));
    EXPECT_EQ(text(L"ProductName"), toWideText(PACKAGE_NAME));
    // The one text that differs between the two programs; it shows that neither carries the
    // other's resource.
    EXPECT_EQ(text(L"OriginalFilename"), name);
    // The wording is left open; it only has to be there.
    EXPECT_FALSE(text(L"FileDescription").empty());
  }
}

}  // namespace
}  // namespace pwb::testing
