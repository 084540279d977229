// WAV headers come from outside: sound schemes, greetings, voice messages
// and files the user picks. The parser must refuse or describe them
// consistently, whether they sit in memory or in a file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WavLayout image;
  const int rc = ParseWavImage(data, size, &image);
  if (rc == kWavOk) {
    if (image.dataOffset > size || image.dataBytes > size - image.dataOffset) std::abort();
    if (image.format.blockAlign == 0 || image.dataBytes % image.format.blockAlign != 0) std::abort();
    if (image.dataBytes > image.declaredDataBytes) std::abort();
    if (image.formatOffset + image.formatBytes > size) std::abort();
  }
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  WavLayout fromFile;
  const int fileRc = ParseWavFile(file, &fromFile);
  std::fclose(file);
  if (fileRc != rc) std::abort();
  if (rc == kWavOk && (fromFile.dataOffset != image.dataOffset || fromFile.dataBytes != image.dataBytes)) std::abort();
  return 0;
}
