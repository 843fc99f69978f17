#pragma once

#include <algorithm>
#include <vector>

namespace pwb {

// A scan or writer that holds a file open until its close.
class OpenFile {
 public:
  // Writes what is still waiting and closes the file, ignoring failures:
  // this runs while the run is already ending.
  virtual void closeAtRunEnd() = 0;

 protected:
  ~OpenFile() = default;
};

// Every file the run holds open, so that the end of the run can close them.
class OpenFiles {
 public:
  void add(OpenFile* file) { files_.push_back(file); }
  void remove(OpenFile* file) {
    files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
  }
  bool empty() const { return files_.empty(); }

  void closeAllFiles() {
    while (!files_.empty()) {
      OpenFile* file = files_.back();
      files_.pop_back();
      file->closeAtRunEnd();
    }
  }

 private:
  std::vector<OpenFile*> files_;
};

}  // namespace pwb
