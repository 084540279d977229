// Writes the default sound scheme and the program's sound files at build time.
// Usage: korvo_sound_generator <output Default.Kxo> <Wavs folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/sounds/event_sounds.h"
#include "assets/zip_writer.h"

namespace {

// Written beside the target and moved into place, so an interrupted build
// never leaves a truncated file that looks finished.
int WriteFile(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::filesystem::path partial = target;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return -1;
  }
  std::filesystem::rename(partial, target, ec);
  return ec ? -1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output Default.Kxo> <Wavs folder>\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> scheme;
  std::string error;
  if (BuildZip(DefaultSoundSchemeMembers(), &scheme, &error) < 0) {
    std::fprintf(stderr, "sound scheme: %s\n", error.c_str());
    return 1;
  }
  if (WriteFile(argv[1], scheme) < 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  for (const ZipMember& file : ProgramWavFiles()) {
    const std::filesystem::path target = std::filesystem::path(argv[2]) / file.name;
    if (WriteFile(target, file.data) < 0) {
      std::fprintf(stderr, "cannot write %s\n", target.c_str());
      return 1;
    }
  }
  return 0;
}
