#include "common/files/project_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/host/posix_file_system.h"
#include "tests/program_runner.h"
#include "tests/run_helpers.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::runOn;
using testing::ScratchDirectory;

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
    EXPECT_EQ(commandTail(host), tail);
  }
}

TEST(ProjectDirectory, AppendsASeparatorUnlessOneEndsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "./"},           {"proj", "proj/"},   {"proj/", "proj/"},
      {"proj\\", "proj\\"}, {"a b  ", "a b  /"}, {"/", "/"}};
  for (const auto& [text, directory] : cases)
    EXPECT_EQ(projectDirectory(text), directory) << text;
}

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

// Lists a real directory; such a run prints nothing unless it fails.
FileList listWithPosixHost(const std::string& directory, int& exitCode) {
  PosixFileSystem fileSystem;
  FakeHost console;
  FileList names;
  exitCode = runProgram(fileSystem, console, "OBJRUB", [&](ToolRun& run) {
    names = run.files().listFiles(directory, "*.MAK");
  });
  return names;
}

TEST(ListFiles, RegularVisibleMatchingFilesInDirectoryOrder) {
  ScratchDirectory dir;
  for (const char* name : {"proj.mak", "ALPHA.MAK", "Beta.Mak", ".HIDDEN.MAK",
                           "NOTES.TXT", "GAMMA.MAK.BAK"})
    dir.write(name, "x");
  ::mkdir(dir.file("SUBDIR.MAK").c_str(), 0755);
  ::mkfifo(dir.file("PIPE.MAK").c_str(), 0644);
  ::symlink("ALPHA.MAK", dir.file("LINK.MAK").c_str());
  ::symlink("missing", dir.file("DANGLING.MAK").c_str());
  ::symlink("SUBDIR.MAK", dir.file("DIRLINK.MAK").c_str());
  ::symlink("LOOP.MAK", dir.file("LOOP.MAK").c_str());

  int exitCode = 0;
  const FileList names = listWithPosixHost(dir.path() + "/", exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(names, (FileList{"ALPHA.MAK", "Beta.Mak", "LINK.MAK", "proj.mak"}));
}

TEST(ListFiles, BackslashSeparatesComponents) {
  ScratchDirectory dir;
  ::mkdir(dir.file("sub").c_str(), 0755);
  dir.write("sub/A.MAK", "x");
  int exitCode = 0;
  EXPECT_EQ(listWithPosixHost(dir.path() + "\\sub\\", exitCode),
            FileList{"A.MAK"});
}

TEST(ListFiles, MissingDirectoryOrFileOnThePathGivesAnEmptyList) {
  ScratchDirectory dir;
  dir.write("plain", "x");
  for (const std::string& path :
       {dir.file("nowhere/"), dir.file("plain/"), dir.file("no/such/dir/")}) {
    int exitCode = 0;
    EXPECT_TRUE(listWithPosixHost(path, exitCode).empty());
    EXPECT_EQ(exitCode, 0);
  }
}

TEST(ListFiles, HasNoLimitOnTheNumberOfNames) {
  FakeHost host;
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
    EXPECT_EQ(result.output.rfind("\r\n\r\n" + c.message, 0), 0u)
        << c.directory << ": " << result.output;
  }
}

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
