// Runs the built objrub and modset on generated project directories in
// surroundings chosen at random from a seed: descriptors 0 to 2 open,
// closed, files, pipes whose other end goes away or a terminal; file size,
// descriptor and memory limits; signals at random moments; a second process
// changing a file, in place too while the run waits; a run of the other
// tool on the same directory; the project on a full disk, on one whose
// clock keeps whole seconds, or on a file system that fails its calls at
// random or goes away. Each outcome is held against the reference model. A
// finding prints its seed, and the seed replays it.
//
//   surroundings_harness --seconds 60            bounded, from a random seed
//   surroundings_harness --seed 1234 --runs 1    one run again
//   surroundings_harness --seed 1234 --runs 1 --repeat 50 --keep
//   surroundings_harness --aim hole --seconds 60 one kind of surroundings
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/failing_mount.h"
#include "tests/surroundings/child_run.h"
#include "tests/surroundings/conditions.h"
#include "tests/surroundings/expected_run.h"
#include "tests/surroundings/memory_limits.h"
#include "tests/surroundings/outcome_check.h"
#include "tests/surroundings/project.h"
#include "tests/surroundings/small_disk.h"

namespace pwb::testing::surroundings {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string objrub = OBJRUB_PATH;
  std::string modset = MODSET_PATH;
  bool seeded = false;
  std::uint64_t seed = 0;
  long runs = 0;  // none: run for `seconds`
  double seconds = 0;
  int repeat = 1;
  int jobs = 1;
  bool keep = false;
  bool addressSpaceLimits = true;
  bool descriptorLimits = true;
  bool failingFileSystem = true;
  bool writeHolds = true;
  bool verbose = false;
  Aim aim = Aim::none;
  // Counts the abort before the start under a low memory limit apart, as a
  // known finding not yet mended.
  std::string self;
};

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "%s\nusage: surroundings_harness [--seconds N] [--runs N] "
               "[--seed S] [--repeat N] [--jobs N] [--keep] [--verbose] "
               "[--no-address-space-limit] [--no-failing-file-system] "
               "[--sanitized] "
               "[--aim whole-second|line-start|hole|second-run] "
               "[--objrub PATH] "
               "[--modset PATH]\n",
               problem);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  o.self = argv[0];
  using Setter = std::function<void(const std::string&)>;
  // Options that take a value, and those that do not.
  const std::map<std::string, Setter> valued = {
      {"--seconds", [&](const std::string& v) { o.seconds = std::stod(v); }},
      {"--runs", [&](const std::string& v) { o.runs = std::stol(v); }},
      {"--seed",
       [&](const std::string& v) {
         o.seed = std::stoull(v);
         o.seeded = true;
       }},
      {"--repeat", [&](const std::string& v) { o.repeat = std::stoi(v); }},
      {"--jobs", [&](const std::string& v) { o.jobs = std::stoi(v); }},
      {"--aim",
       [&](const std::string& v) {
         const std::optional<Aim> aim = aimNamed(v);
         if (!aim) usage(("no aim " + v).c_str());
         o.aim = *aim;
       }},
      {"--objrub", [&](const std::string& v) { o.objrub = v; }},
      {"--modset", [&](const std::string& v) { o.modset = v; }},
  };
  const std::map<std::string, std::function<void()>> flags = {
      {"--keep", [&] { o.keep = true; }},
      {"--verbose", [&] { o.verbose = true; }},
      {"--no-address-space-limit", [&] { o.addressSpaceLimits = false; }},
      {"--no-failing-file-system", [&] { o.failingFileSystem = false; }},
      // The sanitizers' runtime needs room of its own: shadow memory no
      // memory limit holds, and descriptors; and its leak check traces the
      // program, which a program the harness traces cannot be.
      {"--sanitized",
       [&] {
         o.addressSpaceLimits = false;
         o.descriptorLimits = false;
         o.writeHolds = false;
       }},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (const auto flag = flags.find(option); flag != flags.end()) {
      flag->second();
      continue;
    }
    const auto setter = valued.find(option);
    if (setter == valued.end()) usage(("unknown option " + option).c_str());
    if (i + 1 >= argc) usage(("no value for " + option).c_str());
    setter->second(argv[++i]);
  }
  if (o.runs <= 0 && o.seconds <= 0) o.seconds = 60;
  return o;
}

// A scratch directory: the run's root (holding proj/), and room for the
// descriptors' files.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/pwb-surroundings-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a writable
    // string and is the path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    if (keep_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  void keep() { keep_ = true; }

  // A fresh directory under the scratch directory.
  std::string fresh(const std::string& name) const {
    // Whatever an earlier round left under this name goes first, so each round starts empty.
    // remove_all does not follow symbolic links: a proj that points to the small disk loses its
    // link here, and the disk's content is left to SmallDisk.
    std::string dir = inDirectory(path_, name);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  std::string path_;
  bool keep_ = false;
};

RunPlace placeFor(const Options& options, const ToolCall& call,
                  const std::string& root, const std::string& room) {
  // Every call that is not objrub's goes to the modset program, whichever of its modes the tool
  // value names.
  return placeOf(call.tool == Tool::objrub ? options.objrub : options.modset,
                 call, root, room);
}

// Makes bytes printable on one line. The limit counts bytes read, not characters written, so 600
// control bytes come out as 2400 characters before the dots. Backslashes are doubled to keep a
// backslash in the data apart from an escape made here.
std::string escaped(std::string_view bytes, std::size_t limit = 600) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r')
      text += "\\r";
    else if (c == '\n')
      text += "\\n";
    else if (c == '\\')
      text += "\\\\";
    else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (bytes.size() > limit) text += "...";
  return text;
}

// The counts of one worker, or of all of them once runWorkers() has added them up. The keys of
// ends are made by judge(), such as "plain exit 0".
struct Tally {
  long runs = 0;
  long findings = 0;
  std::map<std::string, long> ends;
};

// Names how a run ended, for the tally and the verbose lines. For exit 255 the last error line of
// the output is added: from "\r\nError 70" the two line end bytes are skipped and eight characters
// taken, giving "exit 255 (Error 70)".
std::string endOf(const RunOutcome& outcome) {
  std::string end = describeEnd(outcome.waitStatus);
  const auto error = outcome.output.bytes.rfind("\r\nError ");
  if (end == "exit 255" && error != std::string::npos)
    end += " (" + outcome.output.bytes.substr(error + 2, 8) + ")";
  return end;
}

// The names of the files each of two traces rewrites.
std::set<std::string> rewrittenByBoth(const Trace& one, const Trace& other) {
  std::set<std::string> first;
  std::set<std::string> both;
  for (const Rewrite& rewrite : one.rewrites) first.insert(rewrite.name);
  for (const Rewrite& rewrite : other.rewrites)
    if (first.contains(rewrite.name)) both.insert(rewrite.name);
  return both;
}

// Aimed at lines split by holes, most files have some; aimed elsewhere,
// none do, so that what is found is of the kind aimed at. Aimed at a
// second run, most files begin with a setting among markers, which both
// tools rewrite.
ProjectShape shapeFor(Aim aim) {
  if (aim == Aim::none) return {};
  if (aim == Aim::hole) return {80, 60};
  if (aim == Aim::secondRun) return {0, 0, 70};
  return {0, 0};
}

class Harness {
 public:
  Harness(const Options& options, FailingMount* failing)
      : options_(options), failing_(failing) {
    std::string why;
    wholeSecondDisk_ = SmallDisk::make(DiskClock::wholeSeconds, &why);
    if (!wholeSecondDisk_)
      std::printf("no disk of whole-second times: %s\n", why.c_str());
    if (!options.writeHolds) {
      std::printf(
          "no run held at a write: the sanitizers' leak check traces the "
          "program itself\n");
    } else if (const auto unheld = writeHoldUnavailable()) {
      std::printf("no run held at a write: %s\n", unheld->c_str());
    } else {
      holdsWrites_ = true;
    }
    if (options.aim == Aim::lineStart && !failing_)
      std::printf(
          "aimed at line starts without the failing file system: the "
          "project stays on this machine's, whose whole-second times the "
          "writer reads back as well\n");
  }

  // Finds the address space band of each program. It has to come before the first run(), which
  // copies the bands into the inputs of the choice; with the limits switched off the bands stay as
  // they were constructed.
  void calibrateMemory() {
    if (!options_.addressSpaceLimits) return;
    for (Tool tool : {Tool::objrub, Tool::modsetDebug}) {
      ToolCall call;
      call.tool = tool;
      call.arguments = tool == Tool::objrub
                           ? std::vector<std::string>{"proj"}
                           : std::vector<std::string>{"/1", "proj"};
      call.directory = "proj";
      // The comparison is the index: objrub has band 1 and modset band 0. One modset call stands
      // for all of that program's modes.
      bands_[tool == Tool::objrub] = findAddressSpaceBand(
          tool == Tool::objrub ? options_.objrub : options_.modset, call);
    }
  }

  // One seed's two runs: in plain surroundings, then in chosen ones.
  void run(std::uint64_t seed) {
    Random random(seed);
    const Project project = generateProject(random, shapeFor(options_.aim));
    const ToolCall call = chooseCall(random);
    Scratch scratch;

    std::string root = scratch.fresh("plain");
    const std::string plainRoom = scratch.fresh("plain-room");
    std::filesystem::create_directories(root + "/proj");
    layOut(project, root + "/proj");
    const Surroundings plain = plainSurroundings();
    const std::vector<Trace> plainTraces =
        expectedTraces(call, project, std::nullopt, plain.limits());
    const RunOutcome plainOutcome =
        runInSurroundings(placeFor(options_, call, root, plainRoom), plain);
    if (!judge(seed, call, project, plain, plainTraces, plainOutcome,
               "plain") &&
        options_.keep)
      scratch.keep();

    ChoiceInputs inputs;
    inputs.project = &project;
    inputs.call = &call;
    inputs.plainRunMicroseconds =
        std::max<std::int64_t>(plainOutcome.microseconds, 200);
    inputs.reportSize =
        static_cast<std::int64_t>(plainTraces.front().report.size());
    for (const Rewrite& rewrite : plainTraces.front().rewrites)
      inputs.rewriteOffsets.push_back(rewrite.offset);
    const Trace& plainTrace = plainTraces.front();
    for (std::size_t step = 0; step < plainTrace.steps.size(); ++step)
      if (plainTrace.steps[step].kind == StepKind::openForWriting) {
        const auto written =
            static_cast<std::int64_t>(plainTrace.printedBefore[step]);
        inputs.reportBeforeWriting.push_back(written);
        inputs.reportBeforeWriter[plainTrace.steps[step].name] = written;
      }
    const AddressSpaceBand& band = bands_[call.tool == Tool::objrub];
    inputs.lowestStartingAddressSpace = band.starting;
    inputs.lowestWorkingAddressSpace = band.working;
    inputs.descriptorLimits = options_.descriptorLimits;
    inputs.fullDisks = disk_ != nullptr;
    inputs.failingFileSystem = failing_ != nullptr;
    inputs.wholeSecondDisk = wholeSecondDisk_ != nullptr;
    inputs.holdsWrites = holdsWrites_;
    inputs.aim = options_.aim;
    const Surroundings s = chooseSurroundings(random, inputs);
    if (options_.verbose)
      std::printf("seed %llu: %s, %zu files, a report of %zu bytes\n%s",
                  static_cast<unsigned long long>(seed),
                  call.tool == Tool::objrub ? "objrub" : "modset",
                  project.files.size(), plainTraces.front().report.size(),
                  describe(s).c_str());
    // Beside a second run, each run may find a file the other rewrites
    // held or changed by it.
    Limits limits = s.limits();
    Limits secondLimits = plainSurroundings().limits();
    std::vector<Trace> secondTraces;
    if (s.secondRun) {
      const std::set<std::string> shared = rewrittenByBoth(
          plainTrace,
          expectedTraces(s.secondRun->call, project, std::nullopt, secondLimits)
              .front());
      limits.sharedWithAnotherRun = shared;
      secondLimits.sharedWithAnotherRun = shared;
      secondTraces = expectedTraces(s.secondRun->call, project, std::nullopt,
                                    secondLimits);
    }
    const std::vector<Trace> traces =
        expectedTraces(call, project, s.change, limits);
    for (int round = 0; round < options_.repeat; ++round) {
      const std::string runRoom = scratch.fresh("run-room");
      const RunOutcome outcome =
          s.failingCalls ? runOnFailingFileSystem(call, project, s,
                                                  *s.failingCalls, runRoom)
                         : runInScratch(call, project, s, scratch, runRoom);
      const char* which = s.failingCalls ? "on failing fs" : "chosen";
      const std::vector<Rewrite>* secondRewrites =
          s.secondRun ? &secondTraces.front().rewrites : nullptr;
      bool held =
          judge(seed, {&call, &project, &s, &traces, &outcome, secondRewrites},
                which);
      if (held && s.secondRun)
        held = judgeSecondRun(seed, project, *s.secondRun, secondTraces, traces,
                              outcome);
      if (!held) {
        if (options_.keep) {
          scratch.keep();
          std::printf("  kept in %s\n", scratch.path().c_str());
        }
        break;
      }
    }
  }

  const Tally& tally() const { return tally_; }

  // The tools named on the command line, as a replay must name them.
  std::string otherBuilds() const {
    std::string text;
    if (options_.objrub != OBJRUB_PATH) text += " --objrub " + options_.objrub;
    if (options_.modset != MODSET_PATH) text += " --modset " + options_.modset;
    return text;
  }

  void failedAt(std::uint64_t seed, const char* what) {
    ++tally_.findings;
    const std::string aim =
        options_.aim == Aim::none
            ? std::string()
            : std::string(" --aim ") + aimName(options_.aim);
    std::printf(
        "\n=== HARNESS FAILED, seed %llu: %s\n  replay: %s --seed %llu "
        "--runs 1%s%s\n",
        static_cast<unsigned long long>(seed), what, options_.self.c_str(),
        static_cast<unsigned long long>(seed), otherBuilds().c_str(),
        aim.c_str());
  }

 private:
  RunOutcome runInScratch(const ToolCall& call, const Project& project,
                          const Surroundings& s, const Scratch& scratch,
                          const std::string& room) {
    const std::string root = scratch.fresh("run");
    if (s.fullDisk || s.wholeSecondDisk) {
      // The project on a disk of its own, reached through proj as ever.
      SmallDisk& disk = s.fullDisk ? *disk_ : *wholeSecondDisk_;
      std::filesystem::create_directory_symlink(disk.freshDirectory(),
                                                root + "/proj");
    } else {
      std::filesystem::create_directories(root + "/proj");
    }
    layOut(project, root + "/proj");
    if (s.fullDisk) disk_->fill(s.freeBlocks);
    RunPlace place = placeFor(options_, call, root, room);
    if (s.secondRun)
      place.second = std::make_shared<RunPlace>(placeFor(
          options_, s.secondRun->call, root, scratch.fresh("second-room")));
    return runInSurroundings(place, s);
  }

  // The run with its project behind the failing file system: laid out in
  // a directory of the backing one the kernel has not seen, changed and
  // read back there, and the mount put back when it went away.
  RunOutcome runOnFailingFileSystem(const ToolCall& call,
                                    const Project& project,
                                    const Surroundings& s,
                                    const FailingCalls& calls,
                                    const std::string& room) {
    // The counter never repeats within a harness, so a name the kernel may hold cached entries for
    // is not used again.
    const std::string name = "run-" + std::to_string(++failingRuns_);
    std::error_code ignored;
    // Old runs are deleted in the backing directory and not through the mount, where the deletion
    // itself could be made to fail.
    for (const auto& entry :
         std::filesystem::directory_iterator(failing_->backing(), ignored))
      std::filesystem::remove_all(entry.path(), ignored);
    const std::string backing = inDirectory(failing_->backing(), name);
    std::filesystem::create_directories(backing + "/proj");
    layOut(project, backing + "/proj");
    // The reset goes ahead of any rule, and after the layout. With permille 0 it is all that is
    // sent.
    failing_->tell("reset");
    if (calls.permille > 0) {
      std::string rule =
          "random opendir,readdir,open_read,open_write,read,write,flush " +
          std::to_string(calls.permille) + " " + std::to_string(calls.seed);
      // With permille 20, seed 7 and the one error EIO the rule ends in "flush 20 7 EIO".
      for (const std::string& error : calls.errors) rule += " " + error;
      failing_->tell(rule);
    }
    RunPlace place = placeFor(options_, call,
                              inDirectory(failing_->mountPoint(), name), room);
    // The tool works through the mount point, but the harness reaches the files behind it, so its
    // own reads meet no injected errors and still work once the mount is gone.
    place.filesDirectory = backing + "/proj";
    bool gone = false;
    // Holds a reference to the local gone, so it may be called only until this function returns.
    place.mountGone = [this, &gone] {
      failing_->kill();
      gone = true;
    };
    RunOutcome outcome = runInSurroundings(place, s);
    // Mounted again before the next seed, which uses the same mount point. This waits until the
    // run is over, so that the tool goes on meeting the missing mount.
    if (gone) failing_->mount();
    return outcome;
  }

  bool judge(std::uint64_t seed, const ToolCall& call, const Project& project,
             const Surroundings& s, const std::vector<Trace>& traces,
             const RunOutcome& outcome, const char* which) {
    return judge(seed, {&call, &project, &s, &traces, &outcome}, which);
  }

  bool judge(std::uint64_t seed, const CheckedRun& checked, const char* which,
             bool counted = true) {
    const RunOutcome& outcome = *checked.outcome;
    if (counted) ++tally_.runs;
    const Verdict verdict = checkOutcome(checked);
    ++tally_.ends[std::string(which) + " " + endOf(outcome)];
    if (options_.verbose)
      std::printf(
          "seed %llu %s: %s, %s%s\n", static_cast<unsigned long long>(seed),
          which, endOf(outcome).c_str(), verdict.held ? "held: " : "FINDING: ",
          verdict.held ? verdict.trace.c_str() : verdict.problem.c_str());
    if (verdict.held) return true;
    ++tally_.findings;
    report(seed, *checked.call, *checked.project, *checked.surroundings,
           outcome, verdict, which);
    return false;
  }

  // The other tool's run beside it, held to its own traces over the
  // directory both runs left: no change of either is lost to the other.
  bool judgeSecondRun(std::uint64_t seed, const Project& project,
                      const SecondRun& secondRun,
                      const std::vector<Trace>& secondTraces,
                      const std::vector<Trace>& traces,
                      const RunOutcome& outcome) {
    const Surroundings plain = plainSurroundings();
    RunOutcome second = outcome.second ? *outcome.second : RunOutcome();
    second.directory = outcome.directory;
    second.holesBefore.clear();
    second.holesAfter.clear();
    return judge(seed,
                 {&secondRun.call, &project, &plain, &secondTraces, &second,
                  &traces.front().rewrites},
                 "second run", false);
  }

  void report(std::uint64_t seed, const ToolCall& call, const Project& project,
              const Surroundings& s, const RunOutcome& outcome,
              const Verdict& verdict, const char* which) const {
    std::ostringstream text;
    text << "\n=== FINDING, seed " << seed << " (" << which
         << " surroundings)\n";
    text << "  " << (call.tool == Tool::objrub ? "objrub" : "modset");
    for (const std::string& argument : call.arguments) text << " " << argument;
    text << "  (" << project.files.size() << " files)\n";
    text << describe(s);
    text << "  ended: " << describeEnd(outcome.waitStatus) << " after "
         << outcome.microseconds << " us"
         << (outcome.changeMade ? "" : ", change not made") << "\n";
    text << "  output (" << outcome.output.bytes.size() << " bytes"
         << (outcome.output.whole ? "" : ", reader gone")
         << "): " << escaped(outcome.output.bytes) << "\n";
    if (!outcome.errors.bytes.empty())
      text << "  errors: " << escaped(outcome.errors.bytes) << "\n";
    if (!outcome.terminal.empty())
      text << "  terminal (" << outcome.terminal.size()
           << " bytes): " << escaped(outcome.terminal) << "\n";
    text << "  problem: " << verdict.problem << "\n";
    text << "  replay: " << options_.self << " --seed " << seed
         << " --runs 1 --repeat 20" << otherBuilds()
         << (options_.aim == Aim::none
                 ? std::string()
                 : std::string(" --aim ") + aimName(options_.aim))
         << "\n";
    const std::string message = text.str();
    (void)!::write(STDOUT_FILENO, message.data(), message.size());
  }

  const Options& options_;
  FailingMount* failing_;
  long failingRuns_ = 0;
  AddressSpaceBand bands_[2];
  std::unique_ptr<SmallDisk> disk_ = SmallDisk::make();
  std::unique_ptr<SmallDisk> wholeSecondDisk_;
  bool holdsWrites_ = false;
  Tally tally_;
};

// Seeds first, first + step, ... until the runs or the time are used up.
Tally work(const Options& options, std::uint64_t first, std::uint64_t step) {
  // The failing file system, where it can be mounted: a mount of its own
  // for each worker.
  std::unique_ptr<FailingMount> failing;
  if (options.failingFileSystem) {
    if (const auto why = failingMountUnavailable()) {
      std::printf("no failing file system: %s\n", why->c_str());
    } else {
      failing = std::make_unique<FailingMount>();
    }
  }
  Harness harness(options, failing.get());
  harness.calibrateMemory();
  const auto deadline =
      Clock::now() +
      std::chrono::milliseconds(static_cast<long>(options.seconds * 1000));
  std::uint64_t seed = first;
  for (long n = 0;; ++n, seed += step) {
    if (options.runs > 0 ? n >= options.runs : Clock::now() >= deadline) break;
    // The harness's own failure at a seed is a finding of it, not the end
    // of the worker.
    try {
      harness.run(seed);
    } catch (const std::exception& error) {
      harness.failedAt(seed, error.what());
    }
  }
  return harness.tally();
}

void printTally(const Tally& tally) {
  std::printf("%ld runs, %ld findings\n", tally.runs, tally.findings);
  for (const auto& [end, count] : tally.ends)
    std::printf("  %-40s %ld\n", end.c_str(), count);
}

// Each worker writes its tally to the parent as lines of "count name".
Tally runWorkers(const Options& options, std::uint64_t first) {
  std::vector<std::pair<pid_t, int>> workers;
  for (int w = 0; w < options.jobs; ++w) {
    int ends[2];
    // Kept from the programs a worker starts, so that one still running when
    // its worker is gone does not hold the tally's pipe open.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ends[0]);
      const Tally tally = work(options, first + static_cast<std::uint64_t>(w),
                               static_cast<std::uint64_t>(options.jobs));
      std::string lines = std::to_string(tally.runs) + " runs\n" +
                          std::to_string(tally.findings) + " findings\n";
      for (const auto& [end, count] : tally.ends)
        lines += std::to_string(count) + " " + end + "\n";
      (void)!::write(ends[1], lines.data(), lines.size());
      ::_exit(0);
    }
    ::close(ends[1]);
    workers.emplace_back(pid, ends[0]);
  }
  Tally total;
  for (const auto& [pid, fd] : workers) {
    std::string lines;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      lines.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    ::waitpid(pid, nullptr, 0);
    std::istringstream in(lines);
    long runs = 0;
    long findings = 0;
    std::string word;
    in >> runs >> word >> findings >> word;
    total.runs += runs;
    total.findings += findings;
    for (long count; in >> count;) {
      std::string end;
      std::getline(in >> std::ws, end);
      total.ends[end] += count;
    }
  }
  return total;
}

}  // namespace
}  // namespace pwb::testing::surroundings

// Returns 0 when every run held, 1 when there were findings, and 2 when the harness itself could
// not go on.
int main(int argc, char** argv) {
  using namespace pwb::testing::surroundings;
  // The runs' descriptors are made above 2, and a closed pipe must not end
  // the harness.
  for (int fd = 0; fd < 3; ++fd)
    if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDWR);
  ::signal(SIGPIPE, SIG_IGN);
  // Line by line even into a file or pipe: a worker leaves through _exit, which flushes nothing,
  // and report() writes past stdio, so held back lines would be lost or come out of order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    const Options options = parse(argc, argv);
    // A random first seed stays below 1000000000; one given on the command line is used as it is.
    const std::uint64_t first =
        options.seeded ? options.seed : std::random_device{}() % 1000000000ULL;
    const std::string budget = options.runs > 0
                                   ? std::to_string(options.runs) + " runs"
                                   : std::to_string(options.seconds) + " s";
    std::printf("surroundings harness: first seed %llu, %s, %d job(s)\n",
                static_cast<unsigned long long>(first), budget.c_str(),
                options.jobs);
    const Tally tally =
        options.jobs > 1 ? runWorkers(options, first) : work(options, first, 1);
    printTally(tally);
    return tally.findings == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "surroundings harness: %s\n", error.what());
    return 2;
  }
}
