// A standard stream closed when a run starts: no project file may take its
// descriptor, so no report byte can land in a makefile, and the run goes
// on as with a stream that leads nowhere. And one left non-blocking by
// whoever started the run: full is not failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/expected_report.h"
#include "tests/one_page_pipe.h"
#include "tests/program_runner.h"

namespace pwb {
namespace {

using testing::ScratchDirectory;
using namespace std::chrono_literals;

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

// The whole report of a run over `makefiles` makefiles, each rewritten.
std::string wholeReport(bool objrub, const std::string& directory) {
  std::string report =
      objrub ? testing::objrubHeader(directory + "/*.MAK", makefiles)
             : testing::modsetHeader(directory + "/", makefiles, 0);
  for (int f = 0; f < makefiles; ++f)
    report += objrub ? testing::zone(makefileName(f)) +
                           testing::positionField(4) + " - Updated\r\n"
                     : testing::modsetRow(makefileName(f), "UPDATED");
  return report + "ok\r\n";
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
    EXPECT_EQ(result.output, stream.closed == STDOUT_FILENO
                                 ? ""
                                 : wholeReport(objrub, directory));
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

// A pipe of one page, left non-blocking, whose reader pauses before it
// reads everything to the end; `full`: filled by the test to begin with.
class PausingReader {
 public:
  PausingReader(bool full, std::chrono::milliseconds pause) {
    if (full) filler_ = pipe_.fill(pipe_.capacity());
    pipe_.makeWriteEndNonBlocking();
    reader_ = std::thread([this, pause] {
      std::this_thread::sleep_for(pause);
      bytes_ = pipe_.readToEnd(60s);
    });
  }
  ~PausingReader() {
    pipe_.closeWriteEnd();
    if (reader_.joinable()) reader_.join();
  }
  PausingReader(const PausingReader&) = delete;
  PausingReader& operator=(const PausingReader&) = delete;

  int writeEnd() const { return pipe_.writeEnd(); }
  const std::string& filler() const { return filler_; }
  // Everything read, once the program that writes has ended.
  const std::string& bytes() {
    pipe_.closeWriteEnd();
    reader_.join();
    return bytes_;
  }

 private:
  testing::OnePagePipe pipe_;
  std::string filler_;
  std::thread reader_;
  std::string bytes_;
};

struct ToolCase {
  const char* name;
  friend void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }
  std::string program;
};

class NonBlockingStream : public ::testing::TestWithParam<ToolCase> {};

// Standard output: a reader that pauses longer than a second gets every
// piece of the report.
TEST_P(NonBlockingStream, OutputWaitsForAReaderThatPauses) {
  const bool objrub = GetParam().program == OBJRUB_PATH;
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.file("proj"));
  for (int f = 0; f < makefiles; ++f)
    scratch.write("proj/" + makefileName(f),
                  objrub ? "X\r\n#$(OBJS)\r\n" : "X\r\nDEBUG = 0\r\n");
  PausingReader reader(false, 1500ms);
  const testing::ProgramResult result =
      testing::runProgramIn(scratch.path(), GetParam().program,
                            objrub ? std::vector<std::string>{"proj"}
                                   : std::vector<std::string>{"/1", "proj"},
                            {.output = reader.writeEnd()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(reader.bytes(), wholeReport(objrub, "proj"));
  EXPECT_EQ(result.errors, "");
}

// Standard error: its note after the run finds the pipe full, and is
// written once the reader has made room.
TEST_P(NonBlockingStream, ErrorsWaitForAReaderThatPauses) {
  const bool objrub = GetParam().program == OBJRUB_PATH;
  ScratchDirectory scratch;
  PausingReader reader(true, 300ms);
  const std::string filler = reader.filler();
  const testing::ProgramResult result =
      testing::runProgramIn(scratch.path(), GetParam().program,
                            objrub ? std::vector<std::string>{"nowhere"}
                                   : std::vector<std::string>{"/1", "nowhere"},
                            {.errors = reader.writeEnd()});
  EXPECT_EQ(result.exitCode, 0);
  const std::string& errors = reader.bytes();
  ASSERT_EQ(errors.compare(0, filler.size(), filler), 0);
  EXPECT_EQ(errors.substr(filler.size()),
            std::string(objrub ? "objrub" : "modset") +
                ": directory 'nowhere/' not found\n");
}

INSTANTIATE_TEST_SUITE_P(Tools, NonBlockingStream,
                         ::testing::Values(ToolCase{"Objrub", OBJRUB_PATH},
                                           ToolCase{"Modset", MODSET_PATH}),
                         [](const ::testing::TestParamInfo<ToolCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace pwb
