#include "common/host/memory_exhaustion.h"
#include "common/host/native_host.h"
#include "common/host/windows_console.h"
#include "common/host/windows_file_system.h"

namespace pwb {

// The console takes the command line from the system, in UTF-16, as
// typed; the narrow arguments of main are not used.
NativeHost::NativeHost(int /*argc*/, char** /*argv*/,
                       std::string_view outOfMemoryReport) {
  // Before the first allocation, which may already be the one that fails.
  endWithReportWhenMemoryRunsOut(outOfMemoryReport);
  files_ = std::make_unique<WindowsFileSystem>();
  console_ = std::make_unique<WindowsConsole>();
}

NativeHost::~NativeHost() = default;

}  // namespace pwb
