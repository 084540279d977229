/*
 * Test helpers for the call log tests. TempFolder makes a fresh folder under the system temp
 * directory and removes it with everything inside when destroyed. The free functions read, write
 * and probe files by path, and Fixture reads a file from the call log test data in the source
 * tree.
 */
#pragma once
// Temporary folders and file helpers for the call log tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace calllog_test {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing X characters in place, so the pattern must be a writable
    // buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-clog-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // Owner permissions are added back first so that remove_all can enter folders a test locked.
    // The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// symlink_status counts a link whose target is gone as existing.
inline bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

inline std::string Fixture(const std::string& name) {
  return ReadFile(std::string(KORVO_SOURCE_DIR) + "/data/testdata/call_log/" + name);
}

}  // namespace calllog_test
