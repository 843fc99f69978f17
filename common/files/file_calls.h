#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/failure_numbers.h"
#include "common/host/failure_handler.h"
#include "common/host/file_system.h"

namespace pwb {

// What a file call serves: the step of the run it ends at when it fails,
// the kind of call the failure's number goes by, and what it was doing, in
// the words of the line on standard error.
struct FileCall {
  Step step;
  FileOperation operation;
  std::string_view doing;
};

inline constexpr FileCall listingCall{Step::listing, FileOperation::listing,
                                      "cannot list"};
inline constexpr FileCall openingToScanCall{
    Step::openingToScan, FileOperation::opening, "cannot open"};
inline constexpr FileCall scanningCall{Step::scanning, FileOperation::reading,
                                       "cannot read"};
inline constexpr FileCall closingScanCall{
    Step::closingScan, FileOperation::reading, "cannot close"};
inline constexpr FileCall openingToWriteCall{
    Step::openingToWrite, FileOperation::writing, "cannot open for writing"};
inline constexpr FileCall readingBackCall{
    Step::readingBack, FileOperation::writing, "cannot read back"};
inline constexpr FileCall writingCall{Step::writing, FileOperation::writing,
                                      "cannot write"};
inline constexpr FileCall closingWriterCall{
    Step::closingWriter, FileOperation::writing, "cannot close"};

// The file calls of a run, each of which succeeds or ends the run: a host
// error becomes the failure's number by the kind of call (one table), its
// words on standard error, and the step it served, which the run's own
// table turns into the report's address. No caller ever sees an error.
// `subject` is the file or directory as the report shows it.
class FileCalls {
 public:
  FileCalls(FileSystem& fileSystem, FailureHandler& failures)
      : fileSystem_(fileSystem), failures_(failures) {}

  // Adds the names of a directory's regular files that `wanted` accepts
  // to `names`; `found` false, and none, where the directory is not there.
  void list(const std::string& path, const FileSystem::NameFilter& wanted,
            NameList& names, bool& found, std::string_view subject);
  FileHandle openForReading(const std::string& path, FileStatus& status,
                            const FileCall& call, std::string_view subject);
  FileHandle openForWriting(const std::string& path, FileStatus& status,
                            std::string_view subject);
  // Up to `size` bytes; none at the end of the file.
  std::size_t read(FileHandle handle, std::int64_t offset, char* buffer,
                   std::size_t size, const FileCall& call,
                   std::string_view subject);
  // One attempt, which may store fewer bytes than given and says why in
  // `error`: the one call that hands its failure back, since a rewrite
  // meets a full disk in ways of its own (it closes the file at once, or
  // tries its lines one at a time).
  std::size_t writeSome(FileHandle handle, std::int64_t offset,
                        const char* data, std::size_t size, HostError& error);
  void close(FileHandle handle, const FileCall& call, std::string_view subject);
  // Ends the run where no system call failed: a line too long, a file
  // changed, memory that is not there.
  [[noreturn]] void fail(int errorNumber, const FileCall& call,
                         std::string_view subject, std::string_view cause);
  // Ends the run for a host error met by `call`.
  [[noreturn]] void fail(HostError error, const FileCall& call,
                         std::string_view subject);

  // For the calls that cannot fail, and for closing on the way out of a
  // run that has failed already.
  FileSystem& fileSystem() { return fileSystem_; }
  FailureHandler& failures() { return failures_; }

 private:
  FileSystem& fileSystem_;
  FailureHandler& failures_;
};

// A write that found no room, or a file that may grow no further.
constexpr bool wantsRoom(HostError error) {
  return error == HostError::noSpace || error == HostError::fileTooLarge;
}

}  // namespace pwb
