#pragma once

#include <exception>
#include <new>
#include <string_view>

namespace pwb {

// Whether the run-time is ending the process because memory ran out: a
// failed allocation, or one whose exception could not even be made. It
// ends the process the same way for an exception that nothing catches,
// which must stay an abort.
inline bool endingForLackOfMemory() {
  const std::exception_ptr active = std::current_exception();
  if (!active) return true;
  try {
    std::rethrow_exception(active);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Every host's console provides this, and its native host calls it before
// anything else: from then on, memory running out so far that the C++
// run-time cannot make an exception ends the process with the output held
// so far, `report`, the key wait where the run has one, the terminal put
// back, and exit code 255, instead of an abort. `report` must stay valid.
void endWithReportWhenMemoryRunsOut(std::string_view report);

}  // namespace pwb
