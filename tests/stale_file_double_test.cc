// The stale file's table through the host double, on every host the tests
// run on: the change is made by the double itself, between the run's two
// calls. The double holds no links, so the changes that need one are left
// to the real file system.
#include <memory>
#include <string>

#include "tests/fake_host.h"
#include "tests/stale_file_cases.h"

namespace pwb::testing {
namespace {

class ChangeOnTheDouble final : public OtherProgram {
 public:
  ChangeOnTheDouble(FakeHost& host, std::string name)
      : host_(host), name_(std::move(name)) {}

  std::string bytes() const override { return host_.fileBytes(name_); }
  void rewriteInPlace(const std::string& bytes) override {
    host_.rewriteFile(name_, bytes);
  }
  void rewriteInPlaceKeepingTheTime(const std::string& bytes) override {
    host_.changeBytesUnseen(name_, bytes);
  }
  void truncate(std::int64_t size) override {
    host_.rewriteFile(name_, bytes().substr(0, static_cast<std::size_t>(size)));
  }
  void replaceByRename(const std::string& bytes) override {
    host_.addFile(name_, bytes);  // another file: its own inode
  }
  void remove() override { host_.removeFile(name_); }
  void replaceByADirectory() override {
    host_.removeFile(name_);
    host_.addEntry(name_, FakeHost::Kind::directory);
  }
  void replaceByALinkTo(const std::string& /*name*/) override {
    ADD_FAILURE() << "the double holds no links";
  }
  void makeReadOnly() override { host_.setWritable(name_, false); }

 private:
  FakeHost& host_;
  std::string name_;
};

class ProjectOnTheDouble final : public StaleProject {
 public:
  ProjectOnTheDouble(const StaleFiles& files, ChangeNeeds needs) {
    // A clock of FAT's two-second steps, within which a change shows only
    // in the bytes.
    if (needs == ChangeNeeds::coarseClock) host_.setClockStep(2'000'000'000);
    for (const auto& [name, bytes] : files) host_.addFile(name, bytes);
  }

  std::string cannotMake(ChangeNeeds /*needs*/) override { return ""; }

  int run(const StaleTool& tool,
          const std::function<void(OtherProgram&)>& change) override {
    host_.setArguments(tool.switches);
    bool changed = false;
    host_.beforeCall = [&](HostCall call, const std::string& path) {
      if (!changed && call == HostCall::openForWriting && path == "B.MAK") {
        changed = true;
        ChangeOnTheDouble other(host_, "B.MAK");
        change(other);
      }
    };
    const int exitCode = tool.run(host_, host_);
    host_.beforeCall = nullptr;
    return exitCode;
  }

  std::string output() const override { return host_.output(); }
  std::optional<std::string> read(const std::string& name) const override {
    const auto files = host_.files();
    const auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  int writesToTheChangedFile() const override {
    int writes = 0;
    for (const CallRecord& record : host_.calls())
      if (record.call == HostCall::writeAt && record.path == "B.MAK") ++writes;
    return writes;
  }
  int openHandles() const override { return host_.openHandles(); }

 private:
  FakeHost host_;
};

const StaleHost theDouble{
    "Double", [](const StaleFiles& files, ChangeNeeds needs) {
      return std::make_unique<ProjectOnTheDouble>(files, needs);
    }};

INSTANTIATE_TEST_SUITE_P(
    OnTheDouble, StaleFile,
    ::testing::Combine(::testing::Values(&theDouble),
                       ::testing::ValuesIn(staleTools()),
                       ::testing::ValuesIn(staleChanges(false))),
    staleCaseName);

}  // namespace
}  // namespace pwb::testing
