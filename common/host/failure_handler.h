#pragma once

#include <cstdint>
#include <string_view>

namespace pwb {

// The steps of a run at which it can fail, as the shared layer names them.
// Each run gives every step an address of its own, once and for good (see
// RunSteps), which its failure report shows: one address names one step
// in every version.
enum class Step : std::uint8_t {
  directoryGiven,      // the directory as given: a drive, a control byte
  listing,             // listing the directory
  openingToScan,       // opening a file to scan it
  scanning,            // reading it: a read, a line too long, its memory
  closingScan,         // closing it after its scan
  openingToWrite,      // opening it for writing, and seeing it is the same
  readingBack,         // reading lines back before their writes
  writing,             // writing a line
  closingWriter,       // closing it after its rewrite
  settingColour,       // a colour out of range
  runningOutOfMemory,  // memory the run could not have anywhere else
};

inline constexpr int stepCount = 11;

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
// the run with its error number, at the step it served, and does not come
// back.
class FailureHandler {
 public:
  [[noreturn]] void failRun(int errorNumber, Step step,
                            const FailureNote& note = {}) {
    reportFailure(errorNumber, step, note);
    throw RunFailed{errorNumber};
  }

 protected:
  ~FailureHandler() = default;

 private:
  // Writes the failure report, once a run.
  virtual void reportFailure(int errorNumber, Step step,
                             const FailureNote& note) = 0;
};

}  // namespace pwb
