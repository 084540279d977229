// Greetings, voice messages and sound schemes reach the decoder from
// outside. Whatever the header claims, decoding stays inside the image and
// yields no more samples than the data can hold.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/codec_table.h"
#include "audio/wav_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int16_t> samples;
  int rate = 0;
  if (DecodeWavToMono(data, size, &samples, &rate) != kWavOk) return 0;
  if (rate <= 0 || samples.size() > kWavDecodeMaxSamples) std::abort();
  // No format turns a byte into more samples than a Speex block can.
  const size_t mostPerByte = kMaxPcmBytesPerFrame / 2;
  if (samples.size() > size * mostPerByte) std::abort();
  return 0;
}
