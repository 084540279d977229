// Writes the default sound scheme and the program's sound files at build time.
// Usage: korvo_sound_generator <output Default.Kxo> <Wavs folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/generated_file.h"
#include "assets/sounds/event_sounds.h"
#include "assets/zip_writer.h"

// Exits with 2 on wrong arguments and 1 on the first failure. Files written before a failure stay
// written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output Default.Kxo> <Wavs folder>\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> scheme;
  std::string error;
  // The whole archive is built in memory before anything is written.
  if (BuildZip(DefaultSoundSchemeMembers(), &scheme, &error) < 0) {
    std::fprintf(stderr, "sound scheme: %s\n", error.c_str());
    return 1;
  }
  if (WriteGeneratedFile(argv[1], scheme) < 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  for (const ZipMember& file : ProgramWavFiles()) {
    // Names from ProgramWavFiles are relative, so each file lands directly in the given folder.
    const std::filesystem::path target = std::filesystem::path(argv[2]) / file.name;
    if (WriteGeneratedFile(target, file.data) < 0) {
      std::fprintf(stderr, "cannot write %s\n", target.c_str());
      return 1;
    }
  }
  return 0;
}
