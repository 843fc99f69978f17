// The README, the manual pages and the Windows readme show a failure
// report the tools really print, with the line of the source that its
// location names: run the failure, and the documents must show what it
// prints now.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::readWholeFile;

struct Example {
  const char* name;
  friend void PrintTo(const Example& e, std::ostream* out) { *out << e.name; }
  std::string program;
  std::vector<std::string> arguments;
  std::string file;  // a read-only file holding the line to rewrite
  std::string bytes;
  std::string source;  // the run's source file, as the README names it
  std::string manualPage;
};

class FailureExample : public ::testing::TestWithParam<Example> {};

TEST_P(FailureExample, IsWhatTheToolPrintsNow) {
  const Example& example = GetParam();
  testing::ScratchDirectory dir;
  dir.write(example.file, example.bytes);
  ::chmod(dir.file(example.file).c_str(), 0444);
  const testing::ProgramResult result =
      testing::runProgramIn(dir.path(), example.program, example.arguments);
  ASSERT_EQ(result.exitCode, 255);
  const std::size_t start = result.output.rfind("Error 75 occurred");
  ASSERT_NE(start, std::string::npos) << result.output;
  // "Error 75 occurred in module OBJRUB   at address 0001:0045"
  const std::string line = result.output.substr(start, 57);
  const std::string location = line.substr(48, 9);
  const long sourceLine = std::strtol(location.substr(5).c_str(), nullptr, 16);

  // A change of the run's source moves the line: the examples move with it.
  const std::string readme = readWholeFile(PROJECT_DIR "/README.md");
  const std::string manual =
      readWholeFile(PROJECT_DIR "/" + example.manualPage);
  EXPECT_NE(readme.find("`" + location + "`"), std::string::npos)
      << "README.md should show " << location;
  EXPECT_NE(readme.find("line\n" + std::to_string(sourceLine) + " of `" +
                        example.source + "`"),
            std::string::npos)
      << "README.md should name line " << sourceLine << " of "
      << example.source;
  EXPECT_NE(manual.find(line), std::string::npos)
      << example.manualPage << " should show " << line;
  // The Windows readme's example is only checked when its package is
  // built: it must not fall behind the source in between.
  const std::string windowsReadme =
      readWholeFile(PROJECT_DIR "/packaging/windows/README.txt.in");
  const std::string lineStart = line.substr(0, 48);
  for (std::size_t at = windowsReadme.find(lineStart); at != std::string::npos;
       at = windowsReadme.find(lineStart, at + 1))
    EXPECT_EQ(windowsReadme.substr(at, line.size()), line)
        << "packaging/windows/README.txt.in should show " << line;
}

INSTANTIATE_TEST_SUITE_P(Tools, FailureExample,
                         ::testing::Values(Example{"Objrub",
                                                   OBJRUB_PATH,
                                                   {},
                                                   "HELLO.MAK",
                                                   "#$(OBJS)\r\n",
                                                   "objrub/objrub_run.cc",
                                                   "man/objrub.1"},
                                           Example{"Modset",
                                                   MODSET_PATH,
                                                   {"/1"},
                                                   "HELLO.MAK",
                                                   "DEBUG = 0\r\n",
                                                   "modset/modset_run.cc",
                                                   "man/modset.1"}),
                         [](const ::testing::TestParamInfo<Example>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace pwb
