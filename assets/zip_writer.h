#pragma once
// Writes ZIP archives whose bytes depend only on their members: members keep
// the order given, and every entry carries the same fixed date and time.

#include <cstdint>
#include <string>
#include <vector>

struct ZipMember {
  std::string name;           // '/' separated; a name ending in '/' is a folder
  std::vector<uint8_t> data;  // empty for a folder
};

// The archive's bytes in *archive. Returns 0, or -1 when the ZIP library
// fails (the reason goes to *error).
int BuildZip(const std::vector<ZipMember>& members, std::vector<uint8_t>* archive,
             std::string* error);
