#pragma once

#include <memory>
#include <string_view>

#include "common/host/console.h"
#include "common/host/file_system.h"

namespace pwb {

// The machine the program runs on: its file system and its console, in
// the form of the system it was built for.
class NativeHost {
 public:
  // `outOfMemoryReport` is written, after the output held so far, should
  // memory run out so far that no exception can be made: the process then
  // ends with exit code 255 rather than be aborted. It must outlive the
  // host.
  NativeHost(int argc, char** argv, std::string_view outOfMemoryReport);
  ~NativeHost();
  NativeHost(const NativeHost&) = delete;
  NativeHost& operator=(const NativeHost&) = delete;

  FileSystem& files() { return *files_; }
  Console& console() { return *console_; }

 private:
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<Console> console_;
};

}  // namespace pwb
