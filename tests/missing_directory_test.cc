// A directory that is not there is reported as an empty one, exit code 0,
// as the tools always have; a line on standard error then names it, so
// that a typo or a stray argument does not pass unseen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

// One program run and the exact text it must leave: `report` is compared with the captured output
// and `note` with standard error, so an empty `note` demands silence there.
struct DirectoryCase {
  const char* name;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
  // instead of the object's raw bytes.
  friend void PrintTo(const DirectoryCase& c, std::ostream* out) {
    *out << c.name;
  }
  std::string program;
  std::vector<std::string> arguments;
  std::string report;
  std::string note;
};

class MissingDirectory : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(MissingDirectory, IsNamedOnStandardErrorAfterTheReport) {
  const DirectoryCase& directoryCase = GetParam();
  testing::ScratchDirectory scratch;
  // A directory that exists but holds nothing gives the same kind of report as a missing one; only
  // the note differs.
  std::filesystem::create_directory(scratch.file("empty"));
  // This file serves as an argument that names a file, not a directory, and as a witness: its line
  // is the one objrub searches for, so a run that fell back to the working directory would show in
  // the report or in the final comparison.
  scratch.write("A.MAK", "#$(OBJS)\r\n");
  const testing::ProgramResult result = testing::runProgramIn(
      scratch.path(), directoryCase.program, directoryCase.arguments);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, directoryCase.report);
  EXPECT_EQ(result.errors, directoryCase.note);
  EXPECT_EQ(scratch.read("A.MAK"), "#$(OBJS)\r\n");
}

const std::string ok = "ok\r\n";

// Several arguments make one directory name joined by a space: `proj1` and `proj2` are reported as
// 'proj1 proj2/'. With `/2` modset prints its usage alone, so the missing `nowhere` gets no note.
INSTANTIATE_TEST_SUITE_P(
    Directories, MissingDirectory,
    ::testing::Values(
        DirectoryCase{"ObjrubMistypedOption",
                      OBJRUB_PATH,
                      {"--halp"},
                      testing::objrubHeader("--halp/*.MAK", 0) + ok,
                      "objrub: directory '--halp/' not found\n"},
        DirectoryCase{"ObjrubTwoDirectories",
                      OBJRUB_PATH,
                      {"proj1", "proj2"},
                      testing::objrubHeader("proj1 proj2/*.MAK", 0) + ok,
                      "objrub: directory 'proj1 proj2/' not found\n"},
        DirectoryCase{"ObjrubFileForADirectory",
                      OBJRUB_PATH,
                      {"A.MAK"},
                      testing::objrubHeader("A.MAK/*.MAK", 0) + ok,
                      "objrub: directory 'A.MAK/' not found\n"},
        DirectoryCase{"ObjrubEmptyDirectory",
                      OBJRUB_PATH,
                      {"empty"},
                      testing::objrubHeader("empty/*.MAK", 0) + ok,
                      ""},
        DirectoryCase{"ModsetMissingDirectory",
                      MODSET_PATH,
                      {"/1", "nowhere"},
                      testing::modsetHeader("nowhere/", 0, 0) + ok,
                      "modset: directory 'nowhere/' not found\n"},
        DirectoryCase{"ModsetEmptyDirectory",
                      MODSET_PATH,
                      {"/0", "empty"},
                      testing::modsetHeader("empty/", 0, 0, "RELEASE") + ok,
                      ""},
        DirectoryCase{"ModsetUsageListsNothing",
                      MODSET_PATH,
                      {"/2", "nowhere"},
                      "MODSET requires /1 or /0 switch  (C>modset /1 [path])"
                      "\r\n",
                      ""}),
    [](const ::testing::TestParamInfo<DirectoryCase>& param) {
      // The name becomes part of the test's name, so it must be unique here and hold only letters,
      // digits and underscores.
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
