#pragma once

#include <memory>

#include "common/host/console.h"
#include "common/host/file_system.h"

namespace pwb {

// The machine the program runs on: its file system and its console, in
// the form of the system it was built for.
class NativeHost {
 public:
  NativeHost(int argc, char** argv);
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
