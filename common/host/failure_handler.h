#pragma once

#include <source_location>
#include <string_view>

namespace pwb {

// What a failure was about, in words, beside the report's number: the file
// or directory as the report shows it, what was being done to it, and why
// it could not be. Any of them may be empty.
struct FailureNote {
  std::string_view subject;
  std::string_view doing;  // "cannot open for writing"
  std::string_view cause;  // "access denied"
};

// Thrown once a failure is reported, so that the run unwinds to its start,
// closing every file still open on the way. A run that succeeds returns.
struct RunFailed {
  int errorNumber;
};

// Where every layer hands a failure it cannot handle: the operation ends
// the run with its error number, at the place it was called from, and
// does not come back.
class FailureHandler {
 public:
  [[noreturn]] void failRun(int errorNumber, std::source_location where,
                            const FailureNote& note = {}) {
    reportFailure(errorNumber, where, note);
    throw RunFailed{errorNumber};
  }

 protected:
  ~FailureHandler() = default;

 private:
  // Writes the failure report, once a run.
  virtual void reportFailure(int errorNumber, std::source_location where,
                             const FailureNote& note) = 0;
};

}  // namespace pwb
