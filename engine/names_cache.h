#pragma once
// The names cache: a small text file of "name<TAB>number" lines, so that a
// name the user dials can be tried as its number before asking the server.

#include <mutex>
#include <string>

class NamesCache {
 public:
  static constexpr const char* kFileName = "Namescache.txt";
  static constexpr const char* kBackupName = "Namescache.bak";
  static constexpr size_t kMaxLine = 299;
  static constexpr size_t kMaxNumber = 99;  // the lookup's target text

  explicit NamesCache(std::string folder) : folder_(std::move(folder)) {}
  void SetFolder(const std::string& folder);

  // 1 and *text replaced by the cached number when a line's name equals
  // *text (ASCII case ignored); else 0.
  int Lookup(std::string* text) const;
  // Adds or replaces the line of that name. 0, or -1 when the file cannot be
  // written (the old contents then stay where they were).
  int Store(const std::string& name, const std::string& number);

  std::string path() const;
  std::string backupPath() const;

 private:
  std::string ReadFile(bool* found) const;

  mutable std::mutex mutex_;  // one writer at a time, across lookup threads
  std::string folder_;
};
