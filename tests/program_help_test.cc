// The built programs asked for help or their version instead of run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::crlfLines;
using testing::ProgramResult;
using testing::ScratchDirectory;

// The name opens the usage and version lines and is the base of the manual's file names; the path
// is the built binary that gets started.
struct Program {
  std::string name;
  std::string path;
};

std::vector<Program> programs() {
  return {{"objrub", OBJRUB_PATH}, {"modset", MODSET_PATH}};
}

// A directory that a real run would change.
void writeProjectWithWork(const ScratchDirectory& dir) {
  dir.write("A.MAK", crlfLines({"#$(OBJS)", "DEBUG = 0"}));
  dir.write("A.STS", crlfLines({"    build: macro DEBUG \"0\""}));
}

TEST(ProgramHelp, EachHelpSwitchGivesTheUsageAndTouchesNothing) {
  for (const Program& program : programs()) {
    std::string firstAnswer;
    // The order counts: the answer to --help comes first and becomes the text that -h and /? must
    // repeat exactly.
    for (const std::string request : {"--help", "-h", "/?"}) {
      ScratchDirectory dir;
      writeProjectWithWork(dir);
      const std::string makefile = dir.read("A.MAK");
      const ProgramResult result =
          testing::runProgramIn(dir.path(), program.path, {request});
      EXPECT_EQ(result.exitCode, 0) << program.name << " " << request;
      // With a start position of 0, rfind can match only at index 0, so this is a prefix test that
      // does not search the rest of the output.
      EXPECT_EQ(result.output.rfind("Usage: " + program.name + " ", 0), 0u)
          << result.output;
      EXPECT_NE(result.output.find("Manual: man " + program.name + ", or " +
                                   program.name + ".txt beside " +
                                   program.name + ".exe on Windows\n"),
                std::string::npos)
          << result.output;
      EXPECT_NE(result.output.find("Exit codes:"), std::string::npos);
      EXPECT_EQ(result.output.find('\r'), std::string::npos);
      // Fits the 80-column console it was written for.
      std::size_t start = 0;
      while (start < result.output.size()) {
        // The width of a line is end - start, without its LF. A last line without LF gives npos,
        // and the assertion ends the test before npos gets into the arithmetic below.
        const std::size_t end = result.output.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "help ends without a line end";
        EXPECT_LE(end - start, 79u) << result.output.substr(start, end - start);
        start = end + 1;
      }
      EXPECT_EQ(dir.read("A.MAK"), makefile);
      if (firstAnswer.empty()) firstAnswer = result.output;
      EXPECT_EQ(result.output, firstAnswer) << request;
    }
  }
}

TEST(ProgramHelp, VersionNamesTheProgramAndTheProjectVersion) {
  for (const Program& program : programs()) {
    ScratchDirectory dir;
    writeProjectWithWork(dir);
    const std::string makefile = dir.read("A.MAK");
    const ProgramResult result =
        testing::runProgramIn(dir.path(), program.path, {"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // Adjacent literals are joined before the + is applied, so the macros must expand to string
    // literals. The whole output is compared, so an extra line would fail too.
    EXPECT_EQ(result.output,
              program.name + " (" PACKAGE_NAME ") " PROJECT_VERSION "\n");
    EXPECT_EQ(dir.read("A.MAK"), makefile);
  }
}

// A directory that happens to be called like a switch is still reachable.
TEST(ProgramHelp, ObjrubTakesAnyOtherTailAsItsDirectory) {
  ScratchDirectory dir;
  const std::vector<std::string> names = {"-h", "--help", "--version"};
  for (const std::string& name : names) {
    ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
    dir.write(name + "/A.MAK", crlfLines({"#$(OBJS)"}));
  }
  for (const std::string& name : names) {
    // The "./" in front makes the tail differ from the switch while it still names the same
    // directory.
    const ProgramResult result =
        testing::runProgramIn(dir.path(), OBJRUB_PATH, {"./" + name});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("Using ./" + name + "/*.MAK\r\n"),
              std::string::npos)
        << result.output;
    // The marker has eight characters, and eight blanks take their place, so the file keeps its
    // length and its line end.
    EXPECT_EQ(dir.read(name + "/A.MAK"), crlfLines({"        "}));
  }
  // Two arguments reach the program as the single tail "--help me", which is not a switch. No such
  // directory was made, yet the run names it and ends with 0.
  const ProgramResult twoWords =
      testing::runProgramIn(dir.path(), OBJRUB_PATH, {"--help", "me"});
  EXPECT_EQ(twoWords.exitCode, 0);
  EXPECT_NE(twoWords.output.find("Using --help me/*.MAK\r\n"),
            std::string::npos)
      << twoWords.output;
}

TEST(ProgramHelp, ModsetGivesItsUsageTextForAnyOtherTail) {
  // The cases are a switch followed by another word, an unknown switch, a switch with a letter too
  // many, a slash form that is not /?, and no argument at all.
  const std::vector<std::vector<std::string>> tails = {
      {"--help", "x"}, {"-x"}, {"--versions"}, {"/h"}, {}};
  for (const std::vector<std::string>& tail : tails) {
    ScratchDirectory dir;
    writeProjectWithWork(dir);
    const std::string makefile = dir.read("A.MAK");
    const ProgramResult result =
        testing::runProgramIn(dir.path(), MODSET_PATH, tail);
    EXPECT_EQ(result.exitCode, 0);
    // This text ends in CR LF, unlike the help text, which may hold no CR.
    EXPECT_EQ(result.output,
              "MODSET requires /1 or /0 switch  (C>modset /1 [path])\r\n");
    EXPECT_EQ(dir.read("A.MAK"), makefile);
  }
}

}  // namespace
}  // namespace pwb
