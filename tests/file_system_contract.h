#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/file_system.h"
#include "tests/scratch_directory.h"

// What every FileSystem must do, whichever host it serves or whether it is
// the test double: one table of cases, run against each.
namespace pwb::testing {

// A file system under test and a room of its own to work in.
class ContractSubject {
 public:
  virtual ~ContractSubject() = default;
  virtual FileSystem& fileSystem() = 0;
  // The path of `name` in the room; "" names the room itself, as a
  // directory text ending in a separator.
  virtual std::string path(const std::string& name) const = 0;
  virtual void write(const std::string& name, const std::string& bytes) = 0;
  virtual std::string read(const std::string& name) const = 0;
  virtual void makeDirectory(const std::string& name) = 0;
  // The DOS read-only attribute, or a file without any write bit.
  virtual void makeReadOnly(const std::string& name) = 0;
};

struct ContractHost {
  const char* name;
  std::function<std::unique_ptr<ContractSubject>()> make;
  friend void PrintTo(const ContractHost& host, std::ostream* out) {
    *out << host.name;
  }
};

// The double, on every host.
ContractHost fakeContractHost();

// A real file system working in a scratch directory; `makeReadOnly` is the
// host's own way.
template <class RealFileSystem>
class ScratchSubject final : public ContractSubject {
 public:
  explicit ScratchSubject(void (*readOnly)(const std::string& path))
      : makeReadOnly_(readOnly) {}
  FileSystem& fileSystem() override { return files_; }
  std::string path(const std::string& name) const override {
    return directory_.file(name);
  }
  void write(const std::string& name, const std::string& bytes) override {
    directory_.write(name, bytes);
  }
  std::string read(const std::string& name) const override {
    return directory_.read(name);
  }
  void makeDirectory(const std::string& name) override {
    directory_.makeDirectory(name);
  }
  void makeReadOnly(const std::string& name) override {
    makeReadOnly_(path(name));
  }

 private:
  ScratchDirectory directory_;
  RealFileSystem files_;
  void (*makeReadOnly_)(const std::string& path);
};

// The table's fixture: each host's test file instantiates it with its own
// file system.
class FileSystemContract : public ::testing::TestWithParam<ContractHost> {
 protected:
  void SetUp() override { subject_ = GetParam().make(); }
  FileSystem& files() { return subject_->fileSystem(); }
  ContractSubject& room() { return *subject_; }

  std::vector<std::string> listed(const std::string& path, HostError& error,
                                  bool& found) {
    NameList list;
    error = files().listDirectory(
        path, [](std::string_view) { return true; }, list, found);
    std::vector<std::string> names(list.begin(), list.end());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::unique_ptr<ContractSubject> subject_;
};

// A real host's file system in the table, `readOnly` its way of making a
// file read-only.
template <class RealFileSystem>
ContractHost scratchContractHost(const char* name,
                                 void (*readOnly)(const std::string& path)) {
  return {name, [readOnly] {
            return std::make_unique<ScratchSubject<RealFileSystem>>(readOnly);
          }};
}

inline std::string contractCaseName(
    const ::testing::TestParamInfo<ContractHost>& info) {
  return info.param.name;
}

}  // namespace pwb::testing
