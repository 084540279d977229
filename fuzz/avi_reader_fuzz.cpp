// AVI files come from peers (received video messages) and from files the
// user opens. The reader must refuse them or describe samples that lie
// inside the bytes it was given.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "video/avi_check.h"
#include "video/avi_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AviReader image;
  const int rc = image.OpenImage(data, size);
  if (rc == kAviReadOk) {
    std::vector<uint8_t> bytes;
    for (int s = 0; s < image.streamCount(); ++s) {
      for (size_t i = 0; i < image.sampleCount(s); ++i) {
        const AviSample* sample = image.sample(s, i);
        if (sample->offset > size || sample->size > size - sample->offset) std::abort();
        if (image.ReadSample(s, i, &bytes) != static_cast<int>(sample->size)) std::abort();
        if (image.KeyFrameAtOrBefore(s, i) > i) std::abort();
      }
    }
    if (CheckVideoMessage(image) < 0) std::abort();
  }
  return 0;
}
