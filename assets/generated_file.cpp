/*
 * Writes the bytes to target.partial and renames it over target, so target appears only when fully
 * written.
 */
#include "assets/generated_file.h"

#include <fstream>
#include <system_error>

int WriteGeneratedFile(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  // A folder that could not be created shows up as a failed write below.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::filesystem::path partial = target;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // On failure the partial file is left in place and target is untouched.
    if (!out.flush()) return -1;
  }
  std::filesystem::rename(partial, target, ec);
  return ec ? -1 : 0;
}
