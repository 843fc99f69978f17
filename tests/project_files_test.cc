/*
 * Checks how a command line becomes a project directory and how that directory is listed. The
 * functions for the tail, the directory, the pattern and the order are called directly on small
 * tables of cases. Listing goes through runOn() with a fresh FakeHost, whose path rules, files and
 * faults set the scene, because a failed listing ends the whole run with a message. POSIX and
 * Windows rules differ here in case, separators, drives and hidden names.
 */
#include "common/files/project_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::runOn;

// The result is as if the arguments were joined with one blank each and the leading blanks then
// dropped: {"", "", "x"} makes two blanks and x, which leaves x. A tab is no blank here, trailing
// blanks stay, and a carriage return ends the tail, so {"ab\rcd", "ef"} gives ab.
TEST(CommandTail, JoinsArgumentsAndSkipsLeadingBlanksOnly) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"  proj  "}, "proj  "},
      {{"my", "proj"}, "my proj"},
      {{"my proj"}, "my proj"},
      {{"", "", "x"}, "x"},
      {{"\tproj"}, "\tproj"},
      {{"lower/Case"}, "lower/Case"},
      {{"ab\rcd", "ef"}, "ab"},
      {{"/1", "dir"}, "/1 dir"},
  };
  for (const auto& [arguments, tail] : cases) {
    FakeHost host;
    host.setArguments(arguments);
    EXPECT_EQ(commandTail(host, posixPathRules), tail);
    EXPECT_EQ(typedCommandTail(host), tail);
  }
}

// The bytes c3 bc, a UTF-8 letter outside ASCII, pass unchanged between raised letters, while
// typedCommandTail() keeps the case as given.
TEST(CommandTail, RaisesLettersWhereNamesIgnoreCase) {
  FakeHost host;
  host.setArguments({"  c:\\proj\\M\xc3\xbcller", "x{}~  "});
  EXPECT_EQ(commandTail(host, windowsPathRules),
            "C:\\PROJ\\M\xc3\xbcLLER X{}~  ");
  EXPECT_EQ(typedCommandTail(host), "c:\\proj\\M\xc3\xbcller x{}~  ");
}

TEST(ProjectDirectory, AppendsTheHostsSeparatorUnlessOneEndsIt) {
  struct Case {
    std::string text;
    std::string posix;
    std::string windows;
  };
  // On Windows only the backslash ends a directory, as on DOS: C:/X/ gets
  // one appended.
  const std::vector<Case> cases = {
      {"", "./", ".\\"},
      {"proj", "proj/", "proj\\"},
      {"proj/", "proj/", "proj/\\"},
      {"proj\\", "proj\\", "proj\\"},
      {"a b  ", "a b  /", "a b  \\"},
      {"/", "/", "/\\"},
      {"C:", "C:/", "C:\\"},
      {"C:\\X\\", "C:\\X\\", "C:\\X\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(projectDirectory(c.text, posixPathRules), c.posix) << c.text;
    EXPECT_EQ(projectDirectory(c.text, windowsPathRules), c.windows) << c.text;
  }
}

// A star may match nothing, so .MAK fits *.MAK, while a question mark needs one character. The
// last case has no b to find, and a matcher that retries every split of the 200 letters among the
// stars would take very long to say so.
TEST(MatchesPattern, WildcardsWithoutRegardToCase) {
  struct Case {
    std::string name;
    std::string pattern;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"PROJ.MAK", "*.MAK", true},
      {"proj.mak", "*.MAK", true},
      {"Proj.Mak", "*.MAK", true},
      {".MAK", "*.MAK", true},
      {"PROJ.MAKE", "*.MAK", false},
      {"PROJ.MA", "*.MAK", false},
      {"PROJMAK", "*.MAK", false},
      {"A.B.MAK", "*.MAK", true},
      {"A.MAK.BAK", "*.MAK", false},
      {"X.STS", "*.MAK", false},
      {"AB", "A?", true},
      {"A", "A?", false},
      {"", "*", true},
      {"abc", "a*b*c*", true},
      {std::string(200, 'a'), "*a*a*a*a*a*b", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches)
        << c.name << " ~ " << c.pattern;
}

TEST(DirectoryOrder, LettersAsCapitalsThenBytes) {
  std::vector<std::string> names = {"b.MAK", "A.MAK",  "_X.MAK", "a.MAK",
                                    "B.MAK", "Z1.MAK", "[.MAK"};
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return comesBefore(a, b); });
  // '[' and '_' sort after the capitals as DOS spells them.
  EXPECT_EQ(names, (std::vector<std::string>{"A.MAK", "a.MAK", "B.MAK", "b.MAK",
                                             "Z1.MAK", "[.MAK", "_X.MAK"}));
}

TEST(ListFiles, HasNoLimitOnTheNumberOfNames) {
  FakeHost host;
  // Counting from 1000 gives each number four digits, so text order is number order and the first
  // and last names are known.
  for (int i = 0; i < 300; ++i)
    host.addFile("P" + std::to_string(1000 + i) + ".MAK", "");
  FileList names;
  runOn(host,
        [&](ToolRun& run) { names = run.files().listFiles("./", "*.MAK"); });
  ASSERT_EQ(names.size(), 300u);
  EXPECT_EQ(names.front(), "P1000.MAK");
  EXPECT_EQ(names.back(), "P1299.MAK");
}

TEST(ListFiles, PathFailures) {
  struct Case {
    std::string directory;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"C:\\PROJ\\", "Error 68 occurred"},
      {"\tproj/", "Error 64 occurred"},
      {"pr\x01oj/", "Error 64 occurred"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    const auto result = runOn(host, [&](ToolRun& run) {
      run.report().printLine("");
      run.files().listFiles(c.directory, "*.MAK");
      run.report().printLine("listed");
    });
    EXPECT_EQ(result.exitCode, 255);
    // rfind() from position 0 tests for a prefix: the empty line printed first, then a line break
    // and the message.
    EXPECT_EQ(result.output.rfind("\r\n\r\n" + c.message, 0), 0u)
        << c.directory << ": " << result.output;
  }
}

// Only drive C: is set up, so Q: gives error 68; letter case and the kind of slash make no
// difference in reaching C:/Proj.
TEST(ListFiles, DriveLettersWhereTheHostHasDrives) {
  struct Case {
    std::string directory;
    std::string output;  // the listing, or the failure's start
  };
  const std::vector<Case> cases = {
      {"c:\\proj\\", "\r\nA.MAK\r\n"},
      {"C:/PROJ/", "\r\nA.MAK\r\n"},
      {"C:\\NOWHERE\\", "\r\n"},
      {"Q:\\PROJ\\", "\r\n\r\nError 68 occurred"},
      {"pr\toj\\", "\r\n\r\nError 64 occurred"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.setPathRules(windowsPathRules);
    host.addDirectory("C:");
    host.addDirectory("C:/Proj");
    host.addFile("C:/Proj/A.MAK", "");
    const auto result = runOn(host, [&](ToolRun& run) {
      run.report().printLine("");
      for (const std::string_view name :
           run.files().listFiles(c.directory, "*.MAK"))
        run.report().printLine(name);
    });
    EXPECT_EQ(result.output.rfind(c.output, 0), 0u)
        << c.directory << ": " << result.output;
  }
}

// A dot (0x2e) sorts before A (0x41), so .B.MAK leads the list under Windows rules.
TEST(ListFiles, DotNamesAreHiddenOnlyWhereTheHostSaysSo) {
  for (const auto& [rules, listed] :
       {std::pair{posixPathRules, FileList{"A.MAK"}},
        std::pair{windowsPathRules, FileList{".B.MAK", "A.MAK"}}}) {
    FakeHost host;
    host.setPathRules(rules);
    host.addFile("A.MAK", "");
    host.addFile(".B.MAK", "");
    FileList names;
    runOn(host,
          [&](ToolRun& run) { names = run.files().listFiles("./", "*.MAK"); });
    EXPECT_EQ(names, listed) << rules.separator;
  }
}

// The fault sits on the listing call itself, so the path is valid and each host error must come
// out as its own number.
TEST(ListFiles, UnreadableDirectoryEndsTheRun) {
  const std::vector<std::pair<HostError, std::string>> cases = {
      {HostError::accessDenied, "Error 70 occurred"},
      {HostError::ioError, "Error 57 occurred"},
      {HostError::tooManyOpenFiles, "Error 67 occurred"},
      {HostError::nameTooLong, "Error 64 occurred"},
  };
  for (const auto& [error, message] : cases) {
    FakeHost host;
    host.addFault({testing::HostCall::listDirectory, error});
    const auto result = runOn(
        host, [&](ToolRun& run) { run.files().listFiles("./", "*.MAK"); });
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace pwb
