#pragma once
// File access of the call log store. Every file is private to the user
// (created with mode 0600). Failures are reported by return value only; the
// store skips files it cannot write.

#include <string>
#include <string_view>
#include <vector>

// Reads a whole file. Returns 0, or -1 when it cannot be opened or read.
int ReadWholeFile(const std::string& path, std::string* out);
// Appends the bytes in one go, creating the file. Returns 0 or -1.
int AppendToFile(const std::string& path, std::string_view bytes);
// Writes the bytes to `tempPath` and renames it over `path`, so a reader or
// a crash sees either the old or the new file. Returns 0 or -1.
int ReplaceFile(const std::string& path, const std::string& tempPath, std::string_view bytes);
// Removes a file; a file that is not there counts as removed. Returns 0 or -1.
int RemoveFile(const std::string& path);
// Names of the regular files in a folder whose names end in `suffix`
// (ignoring letter case), full paths.
std::vector<std::string> FilesWithSuffix(const std::string& folder, std::string_view suffix);
// Removes everything inside a folder (not the folder itself). Symbolic links
// are removed, never followed; a subfolder that will not go is made writable
// and tried again. Returns 0, or -1 when something stayed.
int EmptyFolder(const std::string& folder);
