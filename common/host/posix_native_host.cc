#include "common/host/memory_exhaustion.h"
#include "common/host/native_host.h"
#include "common/host/posix_console.h"
#include "common/host/posix_file_system.h"

namespace pwb {

NativeHost::NativeHost(int argc, char** argv,
                       std::string_view outOfMemoryReport) {
  // Before the first allocation, which may already be the one that fails.
  endWithReportWhenMemoryRunsOut(outOfMemoryReport);
  // The console first: it opens a closed standard stream on /dev/null
  // before any file can take its descriptor.
  console_ = std::make_unique<PosixConsole>(argc, argv);
  files_ = std::make_unique<PosixFileSystem>();
}

NativeHost::~NativeHost() = default;

}  // namespace pwb
