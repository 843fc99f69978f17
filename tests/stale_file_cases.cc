/*
 * Builds the tables of tools and of outside changes, and runs a parameterised test over the
 * combinations each host instantiates. A case makes a fresh project, skips if the host cannot make
 * the change, then lets the tool run with the change made midway through. The row's `failure`
 * picks the expectations: 0 means all three makefiles are rewritten, any other value means A.MAK
 * is rewritten, B.MAK holds what `after` computes and C.MAK is as it was.
 */
#include "tests/stale_file_cases.h"

#include <algorithm>
#include <cstdio>

#include "modset/modset_run.h"
#include "objrub/objrub_run.h"

namespace pwb::testing {
namespace {

const std::string someLine = "#$(OBJS)\r\n";
const std::string otherBytes = "other\r\n" + someLine;

// Keeps the size but moves the bytes: "x\r\n#$(OBJS)\r\n" stays 13 bytes, yet the marker no longer
// stands at offset 3.
std::string reversed(std::string bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// The lambda holds its own copy, since callers pass temporaries that are gone before `after` is
// called.
auto is(const std::string& bytes) {
  return [bytes](const std::string&) -> std::optional<std::string> {
    return bytes;
  };
}
std::optional<std::string> asItWas(const std::string& before) { return before; }
std::optional<std::string> reversedFrom(const std::string& before) {
  return reversed(before);
}
std::optional<std::string> gone(const std::string& /*before*/) {
  return std::nullopt;
}

}  // namespace

// In each row `line` and `rewritten` have the same length (8 characters become 8 blanks, or 0
// becomes 1), so a rewrite moves nothing behind it. The 4 in Objrub's `before` is the marker's
// position counted from 1: it follows the three bytes "x\r\n".
const std::vector<StaleTool>& staleTools() {
  static const std::vector<StaleTool> tools = {{"Objrub",
                                                runObjrub,
                                                {},
                                                "#$(OBJS)\r\n",
                                                "        \r\n",
                                                "B.MAK              4"},
                                               {"Modset",
                                                runModset,
                                                {"/1"},
                                                "DEBUG = 0\r\n",
                                                "DEBUG = 1\r\n",
                                                "B.MAK         "}};
  return tools;
}

std::vector<StaleChange> staleChanges(bool withLinks) {
  std::vector<StaleChange> changes = {
      {"LeftAlone", [](OtherProgram&) {}, 0, asItWas},
      {"RewrittenInPlaceSameSize",
       [](OtherProgram& other) {
         other.rewriteInPlace(reversed(other.bytes()));
       },
       75, reversedFrom},
      {"RewrittenInPlaceWithinOneTimeStep",
       [](OtherProgram& other) {
         other.rewriteInPlaceKeepingTheTime(reversed(other.bytes()));
       },
       75, reversedFrom, ChangeNeeds::coarseClock},
      {"Grown",
       [](OtherProgram& other) { other.rewriteInPlace("xyz\r\n" + someLine); },
       75, is("xyz\r\n" + someLine)},
      {"Truncated", [](OtherProgram& other) { other.truncate(3); }, 75,
       is("x\r\n")},
      // The same bytes, in another file.
      {"ReplacedByRename",
       [](OtherProgram& other) { other.replaceByRename("x\r\n" + someLine); },
       75, is("x\r\n" + someLine)},
      {"Removed", [](OtherProgram& other) { other.remove(); }, 53, gone},
      {"ReplacedByADirectory",
       [](OtherProgram& other) { other.replaceByADirectory(); }, 75, gone},
      {"ReplacedByALinkToAnotherFile",
       [](OtherProgram& other) { other.replaceByALinkTo("OTHER"); }, 75,
       is(otherBytes), ChangeNeeds::links},
      {"MadeReadOnly", [](OtherProgram& other) { other.makeReadOnly(); }, 75,
       asItWas, ChangeNeeds::readOnly}};
  if (!withLinks)
    std::erase_if(changes, [](const StaleChange& c) {
      // The double reports a test failure if asked for a link, so such rows must be gone before it
      // is instantiated.
      return c.needs == ChangeNeeds::links;
    });
  return changes;
}

std::string staleCaseName(
    const ::testing::TestParamInfo<StaleFile::ParamType>& param) {
  // Gives names such as ObjrubGrown; the host is left out because each instantiation has its own
  // prefix.
  return std::string(std::get<1>(param.param).name) +
         std::get<2>(param.param).name;
}

TEST_P(StaleFile, IsNeverWrittenFromStalePositions) {
  const auto& [host, tool, c] = GetParam();
  // The leading line puts the tool's line at offset 3, not at the start of the file.
  const std::string bBefore = "x\r\n" + tool.line;
  const std::unique_ptr<StaleProject> project =
      host->project({{"A.MAK", tool.line},
                     {"B.MAK", bBefore},
                     {"C.MAK", tool.line},
                     {"OTHER", otherBytes}},
                    c.needs);
  if (const std::string why = project->cannotMake(c.needs); !why.empty())
    GTEST_SKIP() << why;
  const int exitCode = project->run(tool, c.change);

  // Rewritten before B.MAK, and stays so.
  EXPECT_EQ(project->read("A.MAK"), tool.rewritten);
  if (c.failure == 0) {
    EXPECT_EQ(exitCode, 0) << project->output();
    EXPECT_EQ(project->read("B.MAK"), "x\r\n" + tool.rewritten);
    EXPECT_EQ(project->read("C.MAK"), tool.rewritten);
    // The count below sees the writes it is to count.
    EXPECT_GT(project->writesToTheChangedFile(), 0);
  } else {
    EXPECT_EQ(exitCode, 255);
    char message[32];
    std::snprintf(message, sizeof message, "\r\nError %02d occurred",
                  c.failure);
    // Searched for as one string, so the error must follow B.MAK's entry directly.
    EXPECT_NE(project->output().find(tool.before + message), std::string::npos)
        << project->output();
    EXPECT_EQ(project->read("C.MAK"), tool.line);  // never opened
    // Counted as well, because writing back identical bytes would not show in the contents.
    EXPECT_EQ(project->writesToTheChangedFile(), 0);
    // For `gone` both sides are empty optionals, whether B.MAK is missing or a directory.
    EXPECT_EQ(project->read("B.MAK"), c.after(bBefore));
  }
  // Catches a write that went through the link into OTHER.
  EXPECT_EQ(project->read("OTHER"), otherBytes);
  EXPECT_EQ(project->openHandles(), 0);
}

}  // namespace pwb::testing
