// Runs a test inside a fresh temporary working directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fake {

// Changes the working directory of the whole process, so relative paths in the test land in the
// temporary directory.
class TempWorkDir {
 public:
  TempWorkDir() : home_(std::filesystem::current_path()) {
    char tmpl[] = "/tmp/quillo_test.XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl.
    dir_ = mkdtemp(tmpl);
    std::filesystem::current_path(dir_);
  }
  // Returns to the old directory before removing the temporary one with everything in it.
  ~TempWorkDir() {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& path() const { return dir_; }
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

 private:
  std::filesystem::path home_, dir_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace fake
