// Sound images come from outside: the sound schemes and ring tones a user
// picks. Decoding must refuse what it cannot play and never read past the
// image for what it takes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/sound_file_player.h"
#include "audio/wav_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int16_t> samples;
  int rate = 0;
  const int rc = DecodeSoundImage(data, size, &samples, &rate);
  // G.711 gives a sample per byte and the compressed codecs several, so
  // the output is bounded by the decoder's cap, not by the image's size.
  if (rc == kSoundOk && (rate <= 0 || samples.size() > kWavDecodeMaxSamples)) std::abort();
  if (rc != kSoundOk && rc != kSoundBadImage && rc != kSoundUnsupported) std::abort();
  return 0;
}
