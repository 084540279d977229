#pragma once
// Where a received file goes. The name a sender offers is outside input: it
// may name sub-folders, but only inside the receive folder. Names that are
// absolute, climb with "..", carry a drive or stream colon or control
// characters are refused, and files and folders are opened one component at
// a time without following symbolic links, so a link planted in the receive
// folder cannot lead a write elsewhere.

#include <cstdint>
#include <string>
#include <vector>

// ParseOfferedName results.
enum OfferedNameError : int {
  NAME_EMPTY = -1,
  NAME_ABSOLUTE = -2,     // starts with a separator, or names a drive
  NAME_PARENT = -3,       // a "." or ".." component
  NAME_CONTROL = -4,      // a control character
  NAME_TOO_LONG = -5,
  NAME_EMPTY_PART = -6,   // two separators in a row, or one at the end
};

constexpr size_t kMaxOfferedName = 255;
constexpr size_t kMaxNamePart = 255;
constexpr size_t kMaxNameDepth = 32;

// An offered name taken apart: the folders below the receive folder and the
// file's own name.
struct OfferedName {
  std::vector<std::string> folders;
  std::string file;

  // The name with '/' separators, as it lies below the receive folder.
  std::string Relative() const;
};

// Checks an offered name ("sub\a.txt"; '\' and '/' both separate) and
// splits it. Returns 0 or an OfferedNameError.
int ParseOfferedName(const char* offered, OfferedName* out);

// Opens the folder that holds the file, below `base`, creating missing
// folders when asked. Returns a descriptor, or -1 with errno set.
int OpenReceiveFolder(const std::string& base, const OfferedName& name, bool create);

// Opens the file itself with open(2) flags (O_RDONLY, or O_WRONLY|O_CREAT).
// A link, a folder, a device or a pipe is refused. Returns a descriptor, or
// -1 with errno set (ENOENT when a folder or the file is missing).
int OpenReceiveFile(const std::string& base, const OfferedName& name, int flags);
