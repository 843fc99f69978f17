/*
 * Checks the function that answers a request for help or version before a program does any work.
 * Each test gives a FakeHost its arguments, calls answerInfoRequest and then looks at the returned
 * exit code, the output the host collected and, in the first test, the calls the host counted. An
 * empty optional means that the program should go on with its run; 0 means that the request has
 * been answered.
 */
#include "common/run/program_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run/version.h"
#include "tests/fake_host.h"

namespace pwb {
namespace {

using testing::FakeHost;
using testing::HostCall;

constexpr ProgramInfo sampleInfo = {"sample", "Usage: sample [X]\n"};

TEST(AnswerInfoRequest, HelpAndVersionAnswerOnlyWhenTheyAreTheWholeTail) {
  const std::string version = "sample (" + std::string(packageName) + ") " +
                              std::string(toolsVersion) + "\n";
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> answer;  // nothing: the program runs
  };
  // Arguments are joined with a blank before they are compared: "" and "-h" give " -h", whose
  // leading blank is skipped, while "--help" and "proj" give "--help proj", which is no request.
  const std::vector<Case> cases = {
      {{"--help"}, "Usage: sample [X]\n"},
      {{"-h"}, "Usage: sample [X]\n"},
      {{"/?"}, "Usage: sample [X]\n"},
      {{"  --help"}, "Usage: sample [X]\n"},  // leading blanks are skipped
      {{"", "-h"}, "Usage: sample [X]\n"},
      {{"--version"}, version},
      {{}, std::nullopt},
      {{"--help "}, std::nullopt},  // trailing blanks belong to a directory
      {{"--help", "proj"}, std::nullopt},
      {{"proj", "-h"}, std::nullopt},
      {{"--HELP"}, std::nullopt},
      {{"-H"}, std::nullopt},
      {{"-?"}, std::nullopt},
      {{"/?x"}, std::nullopt},
      {{"--vers"}, std::nullopt},
      {{"-v"}, std::nullopt},
      {{"/1"}, std::nullopt},
      {{"--help\rx"}, "Usage: sample [X]\n"},  // the tail stops at a CR
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.setArguments(c.arguments);
    const std::optional<int> exitCode =
        answerInfoRequest(host, posixPathRules, sampleInfo);
    const std::string shown =
        c.arguments.empty() ? "(none)" : c.arguments.front();
    if (c.answer) {
      EXPECT_EQ(exitCode, 0) << shown;
      EXPECT_EQ(host.output(), *c.answer) << shown;
    } else {
      EXPECT_EQ(exitCode, std::nullopt) << shown;
      EXPECT_EQ(host.output(), "") << shown;
    }
    // An answer is not a run: no signal handling, no listing, no file.
    EXPECT_FALSE(host.protectedRun()) << shown;
    EXPECT_EQ(host.callCount(HostCall::listDirectory), 0) << shown;
    EXPECT_EQ(host.callCount(HostCall::openForReading), 0) << shown;
  }
}

// The usage text is stored with bare LF, and the path rules decide what is written: each LF stays
// as it is under the POSIX rules and becomes CR LF under the Windows rules, inside the text as
// well as at its end.
TEST(AnswerInfoRequest, LinesEndTheHostsWay) {
  const std::string version =
      "sample (" + std::string(packageName) + ") " + std::string(toolsVersion);
  constexpr ProgramInfo twoLines = {"sample", "Usage: sample [X]\nMore.\n"};
  struct Case {
    const char* request;
    PathRules rules;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"--help", posixPathRules, "Usage: sample [X]\nMore.\n"},
      {"--help", windowsPathRules, "Usage: sample [X]\r\nMore.\r\n"},
      {"--version", posixPathRules, version + "\n"},
      {"--version", windowsPathRules, version + "\r\n"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.setArguments({c.request});
    EXPECT_EQ(answerInfoRequest(host, c.rules, twoLines), 0);
    EXPECT_EQ(host.output(), c.answer) << c.request;
  }
}

// The fault hits the flush, so nothing arrives in the output, but the request still counts as
// answered: an empty optional here would let the program start its run.
TEST(AnswerInfoRequest, FailedWriteStillEndsWithZero) {
  FakeHost host;
  host.setArguments({"--help"});
  host.addFault({.call = HostCall::flushOutput});
  EXPECT_EQ(answerInfoRequest(host, posixPathRules, sampleInfo), 0);
  EXPECT_EQ(host.output(), "");
}

}  // namespace
}  // namespace pwb
