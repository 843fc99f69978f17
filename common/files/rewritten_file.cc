#include "common/files/rewritten_file.h"

#include "common/files/failure_numbers.h"
#include "common/files/project_files.h"

namespace pwb {

RewrittenFile::RewrittenFile(ProjectFiles& files, std::string_view path,
                             const FileStatus& scanned)
    : calls_(files.calls()), path_(path) {
  hostPath_ = files.hostPathOfFile(path, openingToWriteCall);
  files.prepareForWriting();
  handle_ = calls_.openForWriting(hostPath_, status_, path_);
  open_ = true;
  if (status_ != scanned) {
    // Changed, replaced or grown since the scan: its positions are stale,
    // and writing them would corrupt it.
    closeQuietly();
    failChanged(openingToWriteCall);
  }
}

void RewrittenFile::failChanged(const FileCall& call) {
  calls_.fail(changedFileNumber, {call.step, call.operation, "cannot rewrite"},
              path_, changedCause);
}

FileHandle RewrittenFile::readingHandle() {
  if (!status_.readsApart) return handle_;
  if (readOpen_) return readHandle_;
  // A descriptor of its own: some file systems (fusefat) misplace a write
  // that follows a read on the same descriptor. It must be the file the
  // writer checked; its size and time may have moved with lines written.
  FileStatus reading;
  readHandle_ =
      calls_.openForReading(hostPath_, reading, readingBackCall, path_);
  readOpen_ = true;
  if (reading.device != status_.device || reading.fileId != status_.fileId)
    failChanged(readingBackCall);
  return readHandle_;
}

void RewrittenFile::readExactly(std::int64_t offset, char* bytes,
                                std::size_t count) {
  for (std::size_t got = 0; got < count;) {
    const std::size_t delivered =
        calls_.read(readingHandle(), offset + static_cast<std::int64_t>(got),
                    bytes + got, count - got, readingBackCall, path_);
    // Shorter than the scan found it.
    if (delivered == 0) failChanged(readingBackCall);
    got += delivered;
  }
}

void RewrittenFile::write(std::int64_t offset, const char* bytes,
                          std::size_t count) {
  HostError error = HostError::none;
  const std::size_t written =
      calls_.writeSome(handle_, offset, bytes, count, error);
  if (written < count || wantsRoom(error)) {
    // The disk is full, or the file may grow no further: the file is
    // closed at once, what did not fit is lost. A write cut short without
    // a word is the disk's doing.
    closeQuietly();
    if (error != HostError::none && !wantsRoom(error))
      calls_.fail(error, writingCall, path_);
    calls_.fail(
        diskFullNumber, writingCall, path_,
        hostErrorText(error == HostError::fileTooLarge ? error
                                                       : HostError::noSpace));
  }
  if (error != HostError::none) calls_.fail(error, writingCall, path_);
}

std::size_t RewrittenFile::writeSome(std::int64_t offset, const char* bytes,
                                     std::size_t count, HostError& noRoom) {
  const std::size_t written =
      calls_.writeSome(handle_, offset, bytes, count, noRoom);
  if (noRoom != HostError::none && !wantsRoom(noRoom))
    calls_.fail(noRoom, writingCall, path_);
  return written;
}

bool RewrittenFile::isStored(std::int64_t begin, std::int64_t end) {
  if (begin >= storedFrom_ && end <= storedTo_) return true;
  storedFrom_ = begin;
  storedTo_ = calls_.fileSystem().storedUpTo(handle_, begin);
  return end <= storedTo_;
}

bool RewrittenFile::writeQuietly(std::int64_t offset, const char* bytes,
                                 std::size_t count) {
  std::size_t written = 0;
  const HostError error =
      calls_.fileSystem().writeAt(handle_, offset, bytes, count, written);
  return error == HostError::none && written == count;
}

void RewrittenFile::close() {
  if (!open_) return;
  open_ = false;
  FileSystem& fileSystem = calls_.fileSystem();
  HostError error = fileSystem.close(handle_);
  if (readOpen_) {
    readOpen_ = false;
    if (const HostError closed = fileSystem.close(readHandle_);
        error == HostError::none)
      error = closed;
  }
  if (error != HostError::none) calls_.fail(error, closingWriterCall, path_);
}

void RewrittenFile::closeQuietly() {
  if (!open_) return;
  open_ = false;
  (void)calls_.fileSystem().close(handle_);
  if (readOpen_) {
    readOpen_ = false;
    (void)calls_.fileSystem().close(readHandle_);
  }
}

}  // namespace pwb
