#pragma once
// One folder's entries for the file browser: folders first, then files,
// each group sorted by name, size or time. Hidden entries (a leading dot)
// are left out; links are listed as what they point to, and dangling ones
// are left out.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct FolderEntry {
  std::string name;
  bool folder = false;
  uint64_t size = 0;
  std::time_t modified = 0;
};

enum class FolderSort { kName, kSize, kModified };

// False when the folder cannot be read (entries untouched).
bool ListFolder(const std::string& folder, FolderSort sort, std::vector<FolderEntry>* entries);

// The folder that holds `path` ("/" for "/"); paths are taken as written.
std::string ParentFolder(std::string_view path);

// Creates "<base>", "<base> (2)", ... in the folder, whichever is free
// first; the created path, or empty when none could be made.
std::string CreateFreshFolder(const std::string& folder, const std::string& base);

// A name typed into the browser's name field, as a path inside the folder;
// empty for names that would leave it ("..", "/" inside) or are empty.
std::string NameInFolder(const std::string& folder, std::string_view name);
