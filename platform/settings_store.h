#pragma once
// The program's settings store: the place the registry of the current user
// held, kept as one text file (format in settings_store_format.h), by default
// $XDG_CONFIG_HOME/Korvo/registry.
//
// Every change locks <file>.lock across processes, reads the current file,
// applies the change, writes a temporary file beside it, flushes it and
// renames it over the old one, so a crash at any point leaves either the old
// or the new file, and two programs writing at once lose nothing. The file is
// private to the user (mode 0600, folder 0700). Reads take no lock: a rename
// is atomic, so they see the last complete file.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_store_format.h"

class SettingsStore {
 public:
  explicit SettingsStore(std::string filePath);
  // ConfigDir() + "/registry", taken from the environment at the call.
  static std::string DefaultPath();

  const std::string& path() const { return path_; }

  // The whole store as it is on disk; a missing file is an empty store.
  // Returns 0, or -1 when the file exists but cannot be read.
  int Load(StoreContents* out) const;

  // Copies the value into *out. Returns 0, or -1 when the key or the value
  // is missing (*out is then untouched).
  int ReadValue(std::string_view keyPath, std::string_view name, StoreValue* out) const;
  // All values of the key, in stored order. Returns the count, or -1 when the
  // key is missing.
  int ListValues(std::string_view keyPath, std::vector<StoreValue>* out) const;
  bool KeyExists(std::string_view keyPath) const;

  // Creates the key when needed and sets the value. Returns 0 or -1.
  int WriteValue(std::string_view keyPath, const StoreValue& value);
  // Copies every value of the source key, with its type, into the target key
  // (created when needed); values of the target that the source lacks stay.
  // Returns 0, or -1 when the source key is missing or the write fails.
  int CopyValues(std::string_view sourcePath, std::string_view targetPath);
  // Removes the key and the keys below it. Returns 0, or -1 when it was
  // missing or the write fails.
  int DeleteKey(std::string_view keyPath);

  // Called after the new file is complete and flushed, just before it
  // replaces the old one; lets a test end the process at the worst moment.
  void SetBeforeReplaceHookForTesting(std::function<void()> hook) { beforeReplace_ = std::move(hook); }

 private:
  // Runs change on the current contents under the cross-process lock and
  // writes the result when change returns 0 or more; returns change's result,
  // or -1 when locking, reading or writing fails.
  int Modify(const std::function<int(StoreContents*)>& change);
  int ReplaceFile(const std::string& text);

  std::string path_;
  std::function<void()> beforeReplace_;
};
