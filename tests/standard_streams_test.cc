// A standard stream closed when a run starts: no project file may take its
// descriptor, so no report byte can land in a makefile, and the run goes
// on as with a stream that leads nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/expected_report.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;

struct ClosedStream {
  const char* name;
  friend void PrintTo(const ClosedStream& c, std::ostream* out) {
    *out << c.name;
  }
  std::string program;
  int closed;
};

constexpr int makefiles = 300;

std::string makefileName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "M%04d.MAK", number);
  return name;
}

class StandardStreams : public ::testing::TestWithParam<ClosedStream> {};

// The directory name's length moves the moments at which the report's
// buffer is written out across the rewrites of the makefiles.
TEST_P(StandardStreams, ClosedAtStartNeverLetsTheReportIntoAFile) {
  const ClosedStream& stream = GetParam();
  const bool objrub = stream.program == OBJRUB_PATH;
  const std::string before =
      objrub ? "X\r\n#$(OBJS)\r\n" : "X\r\nDEBUG = 0\r\n";
  const std::string after = objrub ? "X\r\n        \r\n" : "X\r\nDEBUG = 1\r\n";
  for (const std::size_t length : {1, 9, 20, 23, 26, 30, 36}) {
    SCOPED_TRACE("directory name of " + std::to_string(length));
    ScratchDirectory scratch;
    const std::string directory(length, 'd');
    std::filesystem::create_directory(scratch.file(directory));
    for (int f = 0; f < makefiles; ++f)
      scratch.write(directory + "/" + makefileName(f), before);

    const std::vector<std::string> arguments =
        objrub ? std::vector<std::string>{directory}
               : std::vector<std::string>{"/1", directory};
    const testing::ProgramResult result = testing::runProgramIn(
        scratch.path(), stream.program, arguments, {.closed = {stream.closed}});

    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (int f = 0; f < makefiles; ++f)
      ASSERT_EQ(scratch.read(directory + "/" + makefileName(f)), after)
          << makefileName(f);
    std::string report =
        objrub ? testing::objrubHeader(directory + "/*.MAK", makefiles)
               : testing::modsetHeader(directory + "/", makefiles, 0);
    for (int f = 0; f < makefiles; ++f)
      report += objrub ? testing::zone(makefileName(f)) +
                             testing::positionField(4) + " - Updated\r\n"
                       : testing::modsetRow(makefileName(f), "UPDATED");
    report += "ok\r\n";
    EXPECT_EQ(result.output, stream.closed == STDOUT_FILENO ? "" : report);
    EXPECT_EQ(result.errors, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardStreams,
    ::testing::Values(ClosedStream{"ObjrubInput", OBJRUB_PATH, STDIN_FILENO},
                      ClosedStream{"ObjrubOutput", OBJRUB_PATH, STDOUT_FILENO},
                      ClosedStream{"ObjrubErrors", OBJRUB_PATH, STDERR_FILENO},
                      ClosedStream{"ModsetInput", MODSET_PATH, STDIN_FILENO},
                      ClosedStream{"ModsetOutput", MODSET_PATH, STDOUT_FILENO},
                      ClosedStream{"ModsetErrors", MODSET_PATH, STDERR_FILENO}),
    [](const ::testing::TestParamInfo<ClosedStream>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace pwb
