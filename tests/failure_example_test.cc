// The README, the manual pages and the Windows readme show a failure
// report the tools really print, and list every address the tools can
// report with the step it names: run the failure, and the documents must
// show what it prints; read their tables, and they must be the ones the
// programs declare.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/run/run_steps.h"
#include "modset/modset_steps.h"
#include "objrub/objrub_steps.h"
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
  const RunSteps* steps;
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
  // "Error 75 occurred in module OBJRUB   at address 0001:0006"
  const std::string line = result.output.substr(start, 57);
  const std::string location = line.substr(48, 9);
  // A read-only file fails where it is opened for writing.
  EXPECT_EQ(location, locationText(*example.steps, Step::openingToWrite));

  const std::string readme = readWholeFile(PROJECT_DIR "/README.md");
  const std::string manual =
      readWholeFile(PROJECT_DIR "/" + example.manualPage);
  EXPECT_NE(readme.find("`" + location + "`"), std::string::npos)
      << "README.md should show " << location;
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
                                                   &objrubSteps,
                                                   "man/objrub.1"},
                                           Example{"Modset",
                                                   MODSET_PATH,
                                                   {"/1"},
                                                   "HELLO.MAK",
                                                   "DEBUG = 0\r\n",
                                                   &modsetSteps,
                                                   "man/modset.1"}),
                         [](const ::testing::TestParamInfo<Example>& param) {
                           return std::string(param.param.name);
                         });

using AddressTable = std::vector<std::pair<std::string, std::string>>;

AddressTable declared(const RunSteps& table) {
  AddressTable rows;
  for (std::size_t i = 0; i < table.count; ++i)
    rows.emplace_back(locationText(table, table.steps[i].step),
                      std::string(table.steps[i].words));
  return rows;
}

// The rows of a document's table: an address and the words after it, as
// `row` (two groups) finds them, of the run `run` ("0001").
AddressTable listed(const std::string& document, const std::regex& row,
                    const std::string& run) {
  AddressTable rows;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), row);
       it != std::sregex_iterator(); ++it)
    if ((*it)[1].str().compare(0, 5, run + ":") == 0)
      rows.emplace_back((*it)[1], (*it)[2]);
  return rows;
}

TEST(AddressTables, AreTheOnesTheProgramsDeclare) {
  const std::string readme = readWholeFile(PROJECT_DIR "/README.md");
  const std::string windowsReadme =
      readWholeFile(PROJECT_DIR "/packaging/windows/README.txt.in");
  const std::regex readmeRow(
      R"(\| `([0-9A-F]{4}:[0-9A-F]{4})` \| ([^|\n]*) \|)");
  const std::regex manualRow(R"(\n\.B ([0-9A-F]{4}:[0-9A-F]{4})\n([^\n]*))");
  const std::regex windowsRow(R"(\n  ([0-9A-F]{4}:[0-9A-F]{4})  ([^\n]*))");
  for (const auto& [table, manualPage] :
       {std::pair{&objrubSteps, "man/objrub.1"},
        std::pair{&modsetSteps, "man/modset.1"}}) {
    char run[8];
    std::snprintf(run, sizeof run, "%04X", table->run);
    const AddressTable wanted = declared(*table);
    const std::string manual =
        readWholeFile(PROJECT_DIR "/" + std::string(manualPage));
    EXPECT_EQ(listed(readme, readmeRow, run), wanted) << "README.md";
    EXPECT_EQ(listed(manual, manualRow, run), wanted) << manualPage;
    EXPECT_EQ(listed(windowsReadme, windowsRow, run), wanted)
        << "packaging/windows/README.txt.in";
  }
}

}  // namespace
}  // namespace pwb
