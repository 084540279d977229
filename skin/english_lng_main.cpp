// Writes English.lng, the language file of the built-in English texts, from
// strings.def at build time. Usage: korvo_english_lng <output file>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "skin/language_file.h"

int main(int argc, char** argv) {
  // Exits with 2 for wrong usage and with 1 when the file cannot be built or written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  std::string file;
  if (WriteEnglishLanguageFile(&file) < 0) {
    std::fprintf(stderr, "a built-in text cannot be written as a language file line\n");
    return 1;
  }
  std::filesystem::path target(argv[1]);
  // The file is written to "<target>.partial" and renamed over the target, so a failed write
  // returns before the target is touched.
  std::filesystem::path partial = target;
  partial += ".partial";
  std::error_code ec;
  // An error creating the directory is ignored here; it surfaces as the write failure below.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << file;
    // flush fails if the stream could not be opened or written.
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    std::fprintf(stderr, "cannot write %s: %s\n", target.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
