#pragma once

#include <string>

// A fresh directory under the system's temporary directory for a test,
// removed with everything in it (read-only files and closed directories
// included) at the end of the test. Each host makes it its own way.
namespace pwb::testing {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // `name` under it, with the host's separator.
  std::string file(const std::string& name) const;
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  void makeDirectory(const std::string& name) const;

 private:
  std::string path_;
};

// Whole files by path.
std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace pwb::testing
