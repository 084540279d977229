#pragma once
// Private temporary folders for tests. Each is made with mkdtemp and removed,
// with everything in it, when the test program ends, so that engines which
// still write logs while they shut down find their folder in place.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace test_folders {

class Registry {
 public:
  ~Registry() {
    std::error_code ignored;
    for (const std::string& folder : folders_) std::filesystem::remove_all(folder, ignored);
  }
  std::string Make(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("korvo-" + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return "/tmp";
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.push_back(pattern);
    return pattern;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> folders_;
};

}  // namespace test_folders

// A new private folder /tmp/korvo-TAG-XXXXXX, removed when the program ends.
inline std::string MakeTestFolder(const std::string& tag) {
  static test_folders::Registry registry;
  return registry.Make(tag);
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
