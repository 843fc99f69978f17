#pragma once

#include <exception>
#include <new>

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

}  // namespace pwb
