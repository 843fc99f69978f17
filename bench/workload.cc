// Writes the benchmark workloads: PWB project makefiles and status files
// with CR LF line ends, built from a fixed seed so that every run of the
// benchmark measures the same bytes.
//
//   pwb_workload p1 DIR [BYTES]  one makefile BIG.MAK (1 GiB by default)
//                                with a marker line about every thousand
//                                lines
//   pwb_workload p2 DIR [COUNT]  COUNT makefiles (10000 by default) of 2 to
//                                20 KiB, one in ten holding markers, each
//                                with a paired status file
//   pwb_workload p3 DIR [BYTES]  one makefile BIG.MAK whose DEBUG setting
//                                is its third line, and its status file
//   pwb_workload p4 DIR [BYTES]  one makefile BIG.MAK of marker lines only
//                                (100 MB by default)
//   pwb_workload p5 DIR [BYTES]  one makefile BIG.MAK with a marker on
//                                every other line (100 MB by default)
//   pwb_workload many DIR [COUNT]  COUNT makefiles (100000 by default) of
//                                a few lines, one in ten holding a marker,
//                                each with a status file: the memory a
//                                listing takes
//
// With --set-aside first, the makefiles' comment lines draw few rules and
// put more lines of the build aside, some as long as the marker (see
// CommentShape); without it they are the benchmark's first shape.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/makefile_text.h"

namespace {

using namespace pwb::bench;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "pwb_workload: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

// A file written through a large buffer.
class FileSink final : public LineSink {
 public:
  explicit FileSink(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) fail(path);
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  ~FileSink() override {
    if (std::fclose(file_) != 0) fail(path_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

 protected:
  void put(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      fail(path_);
  }

 private:
  std::string path_;
  std::FILE* file_;
};

CommentShape comments = CommentShape::ruled;

void writeMakefile(const std::string& path, const std::string& project,
                   std::uint64_t size, int debugLine, std::uint64_t markerEvery,
                   bool marked, Random& random) {
  FileSink out(path);
  pwb::bench::writeMakefile(out, project, size, debugLine, markerEvery, marked,
                            random, comments);
}

void writeStatusFile(const std::string& path, const std::string& project,
                     Random& random) {
  FileSink out(path);
  pwb::bench::writeStatusFile(out, project, random);
}

std::uint64_t numberArgument(int argc, char** argv, int index,
                             std::uint64_t otherwise) {
  if (argc <= index) return otherwise;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(argv[index], &end, 10);
  if (*end != '\0' || value == 0) {
    std::fprintf(stderr, "pwb_workload: not a positive number: %s\n",
                 argv[index]);
    std::exit(2);
  }
  return value;
}

// A makefile's lines, each followed by a marker line, up to `size` bytes.
void writeMarkedEveryOtherLine(const std::string& path, std::uint64_t size,
                               Random& random) {
  TextSink makefile;
  pwb::bench::writeMakefile(makefile, "BIG", size, 5, 0, false, random,
                            comments);
  FileSink out(path);
  std::string_view rest = makefile.text;
  while (out.written() < size && !rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    out.line(rest.substr(0, end));
    out.line(markerLine);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
  }
}

constexpr std::uint64_t kibibyte = 1024;
constexpr std::uint64_t gibibyte = kibibyte * kibibyte * kibibyte;

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--set-aside") == 0) {
    comments = CommentShape::setAside;
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: pwb_workload [--set-aside] p1|p2|p3|p4|p5|many DIR "
                 "[SIZE|COUNT]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::string directory = argv[2];
  Random random(workloadSeed);
  if (kind == "p1") {
    writeMakefile(directory + "/BIG.MAK", "BIG",
                  numberArgument(argc, argv, 3, gibibyte), 5, 1000, true,
                  random);
  } else if (kind == "p3") {
    writeMakefile(directory + "/BIG.MAK", "BIG",
                  numberArgument(argc, argv, 3, gibibyte), 3, 0, false, random);
    writeStatusFile(directory + "/BIG.STS", "BIG", random);
  } else if (kind == "p4") {
    FileSink out(directory + "/BIG.MAK");
    const std::uint64_t size = numberArgument(argc, argv, 3, 100000000);
    while (out.written() < size) out.line(markerLine);
  } else if (kind == "p5") {
    writeMarkedEveryOtherLine(directory + "/BIG.MAK",
                              numberArgument(argc, argv, 3, 100000000), random);
  } else if (kind == "many") {
    const std::uint64_t count = numberArgument(argc, argv, 3, 100000);
    for (std::uint64_t i = 0; i < count; ++i) {
      char project[32];
      std::snprintf(project, sizeof project, "P%05llu",
                    static_cast<unsigned long long>(i));
      {
        FileSink makefile(directory + "/" + project + ".MAK");
        makefile.line("ORIGIN = PWB");
        makefile.line("DEBUG = 0");
        makefile.line(std::string("PROJ = ") + project);
        if (random.next() % 10 == 0) makefile.line(markerLine);
      }
      FileSink status(directory + "/" + project + ".STS");
      status.line("[build]");
      status.line("    build: macro DEBUG \"0\"");
    }
  } else if (kind == "p2") {
    const std::uint64_t count = numberArgument(argc, argv, 3, 10000);
    // Exactly one in ten marked, spread at random over directory order.
    std::vector<bool> marked(count, false);
    std::vector<std::uint64_t> order(count);
    for (std::uint64_t i = 0; i < count; ++i) order[i] = i;
    for (std::uint64_t i = 0; i < count / 10; ++i) {
      std::swap(order[i], order[random.between(i, count - 1)]);
      marked[order[i]] = true;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      char project[32];
      std::snprintf(project, sizeof project, "P%05llu",
                    static_cast<unsigned long long>(i));
      const std::uint64_t size = random.between(2 * kibibyte, 20 * kibibyte);
      writeMakefile(directory + "/" + project + ".MAK", project, size, 5, 0,
                    marked[i], random);
      writeStatusFile(directory + "/" + project + ".STS", project, random);
    }
  } else {
    std::fprintf(stderr, "pwb_workload: unknown workload %s\n", kind.c_str());
    return 2;
  }
  return 0;
}
