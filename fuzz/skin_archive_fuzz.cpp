// Extracts arbitrary bytes as a skin archive: whatever the archive holds,
// nothing may be written outside the extraction folder, and a tiny budget
// keeps a claimed huge member from filling the disk.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "skin/skin_package.h"

namespace {
// Names in folder other than the expected ones.
int StrayEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 1;
  int stray = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "in.zip" && name != "out") ++stray;
  }
  closedir(dir);
  return stray;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string base;
  if (MakePrivateTempFolder(&base) != 0) return 0;
  const std::string archive = base + "/in.zip";
  const std::string out = base + "/out";
  if (FILE* f = std::fopen(archive.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (mkdir(out.c_str(), 0700) == 0) {
      ArchiveLimits limits;
      limits.maxMembers = 64;
      limits.maxMemberBytes = 1 << 20;
      limits.maxTotalBytes = 4 << 20;
      ExtractArchive(archive, out, {}, limits);
      if (StrayEntries(base) != 0) __builtin_trap();
    }
  }
  RemoveFolderTree(base);
  return 0;
}
