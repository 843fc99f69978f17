#pragma once

#include <cstdlib>
#include <source_location>

namespace pwb {

// Where every layer hands a failure it cannot handle: the operation ends
// the run with its error number, at the place it was called from, and
// does not come back.
class FailureHandler {
 public:
  [[noreturn]] void failRun(int errorNumber, std::source_location where) {
    endRunWithFailure(errorNumber, where);
    // The run ends by a throw; compilers do not follow [[noreturn]]
    // through a virtual call, so they are told here.
    std::abort();
  }

 protected:
  ~FailureHandler() = default;

 private:
  // Writes the failure report and throws; never returns.
  virtual void endRunWithFailure(int errorNumber,
                                 std::source_location where) = 0;
};

}  // namespace pwb
