/*
 * Passes each call on to the file system and checks the HostError it returns. Anything but none
 * goes to the second fail, which looks up number and words, and from there to the first, which
 * hands them to the failure handler with the step. Neither returns, so results are handed back
 * only after success; writeSome alone skips the check.
 */
#include "common/files/file_calls.h"

namespace pwb {

void FileCalls::fail(int errorNumber, const FileCall& call,
                     std::string_view subject, std::string_view cause) {
  // Must not return, since fail is declared [[noreturn]].
  failures_.failRun(errorNumber, call.step, {subject, call.doing, cause});
}

void FileCalls::fail(HostError error, const FileCall& call,
                     std::string_view subject) {
  // The operation picks the number: noSpace gives 61 for writing but 53 for opening.
  fail(failureNumber(error, call.operation), call, subject,
       hostErrorText(error));
}

void FileCalls::list(const std::string& path,
                     const FileSystem::NameFilter& wanted, NameList& names,
                     bool& found, std::string_view subject) {
  // Stands unless listDirectory clears it, so a missing directory can be told from an empty one
  // without an error.
  found = true;
  const HostError error = fileSystem_.listDirectory(path, wanted, names, found);
  if (error != HostError::none) fail(error, listingCall, subject);
}

FileHandle FileCalls::openForReading(const std::string& path,
                                     FileStatus& status, const FileCall& call,
                                     std::string_view subject) {
  FileHandle handle = -1;
  const HostError error = fileSystem_.openForReading(path, handle, status);
  if (error != HostError::none) fail(error, call, subject);
  return handle;
}

FileHandle FileCalls::openForWriting(const std::string& path,
                                     FileStatus& status,
                                     std::string_view subject) {
  FileHandle handle = -1;
  const HostError error = fileSystem_.openForWriting(path, handle, status);
  if (error != HostError::none) fail(error, openingToWriteCall, subject);
  return handle;
}

std::size_t FileCalls::read(FileHandle handle, std::int64_t offset,
                            char* buffer, std::size_t size,
                            const FileCall& call, std::string_view subject) {
  std::size_t delivered = 0;
  const HostError error =
      fileSystem_.readAt(handle, offset, buffer, size, delivered);
  // ioError ends the run with 57 under scanningCall, but with 25 under readingBackCall, whose
  // operation is writing.
  if (error != HostError::none) fail(error, call, subject);
  return delivered;
}

std::size_t FileCalls::writeSome(FileHandle handle, std::int64_t offset,
                                 const char* data, std::size_t size,
                                 HostError& error) {
  std::size_t written = 0;
  // Overwritten on each call, even with none; the count returned may be above zero beside an
  // error.
  error = fileSystem_.writeAt(handle, offset, data, size, written);
  return written;
}

void FileCalls::close(FileHandle handle, const FileCall& call,
                      std::string_view subject) {
  const HostError error = fileSystem_.close(handle);
  if (error != HostError::none) fail(error, call, subject);
}

}  // namespace pwb
