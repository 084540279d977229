// Paints the default skin and writes Default.Kxk at build time.
// Usage: korvo_skin_generator <English.lng> <output .Kxk> [<preview .png>]
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/default_skin.h"
#include "assets/generated_file.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <English.lng> <output .Kxk> [<preview .png>]\n", argv[0]);
    return 2;
  }
  // Painting needs fonts but no screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The variable is set before QGuiApplication exists. With overwrite 0, any QT_QPA_PLATFORM
  // already in the environment is kept.
  QGuiApplication app(argc, argv);

  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> language((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end leaves eof set, which counts as success. A file that failed to open never
  // reaches eof and is reported.
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  DefaultSkin skin;
  std::string error;
  if (BuildDefaultSkin(language, &skin, &error) < 0) {
    std::fprintf(stderr, "default skin: %s\n", error.c_str());
    return 1;
  }
  if (WriteGeneratedFile(argv[2], skin.package) < 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  // The preview is written only after the package and only when a fourth argument is given; the
  // package stays written if the preview fails.
  if (argc == 4 && !skin.mainPreview.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
