#pragma once
// File access of the call log store beyond writing (reading, listing,
// removing). Writes go through platform/durable_file.h.

#include <string>
#include <string_view>
#include <vector>

// Reads a whole file. Returns 0, or -1 when it cannot be opened or read.
int ReadWholeFile(const std::string& path, std::string* out);
// Removes a file; a file that is not there counts as removed. Returns 0 or -1.
int RemoveFile(const std::string& path);
// Names of the regular files in a folder whose names end in `suffix`
// (ignoring letter case), full paths.
std::vector<std::string> FilesWithSuffix(const std::string& folder, std::string_view suffix);
// Removes everything inside a folder (not the folder itself). Symbolic links
// are removed, never followed; a subfolder that will not go is made writable
// and tried again. Returns 0, or -1 when something stayed.
int EmptyFolder(const std::string& folder);
