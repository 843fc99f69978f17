#include "common/host/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pwb {
namespace {

TEST(WindowsCommandTail, QuotesGroupAndGoABackslashStays) {
  struct Case {
    std::string line;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"objrub", ""},
      {"objrub   ", ""},
      {"objrub proj", "proj"},
      {"objrub \t proj", "proj"},
      {"objrub\tproj", "proj"},
      // The program's name in quotes ends at its closing quote, blanks
      // and all.
      {R"("C:\Program Files\pwb\objrub.exe" calc)", "calc"},
      {R"("C:\Program Files\pwb\objrub.exe")", ""},
      {R"("objrub"calc)", "calc"},
      {R"("objrub calc)", ""},
      // A backslash before a quote is a backslash.
      {R"(objrub "C:\My Projects\calc\")", R"(C:\My Projects\calc\)"},
      {R"(objrub C:\My Projects\calc\)", R"(C:\My Projects\calc\)"},
      {R"(objrub a\"b\\"c)", R"(a\b\\c)"},
      {R"(objrub "my  proj")", "my  proj"},
      {R"(objrub my  proj)", "my  proj"},
      {R"(objrub pro"j ec"t)", "proj ect"},
      {R"(objrub "unclosed)", "unclosed"},
      // Empty quotes are nothing; the blanks after them are the tail's.
      {R"(objrub "")", ""},
      {R"(objrub "" proj)", " proj"},
      {R"(objrub """")", ""},
      // Blanks at the end go, those inside quotes too.
      {"objrub proj ", "proj"},
      {"objrub proj \t ", "proj"},
      {R"(objrub "proj " )", "proj"},
      {"objrub --help ", "--help"},
      {R"(modset /1 "C:\My Projects\")", R"(/1 C:\My Projects\)"},
      {"objrub M\xc3\xbcller", "M\xc3\xbcller"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(windowsCommandTail(c.line), c.tail) << c.line;
}

}  // namespace
}  // namespace pwb
