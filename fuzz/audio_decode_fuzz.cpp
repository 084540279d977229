// Audio payloads come from any peer. Byte 0 names the codec (any value,
// including ones no table row has); byte 1 cuts the rest into packets of
// that many bytes (0: one packet), decoded one after another with one
// decoder the way the receive path does.

#include <cstddef>
#include <cstdint>

#include "audio/codec_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int index = data[0];
  const int cut = data[1];
  const uint8_t* payload = data + 2;
  int left = static_cast<int>(size - 2);
  static int16_t out[kMaxPcmBytesPerCall / 2];
  CodecContext decoder;
  while (left > 0) {
    const int packet = cut == 0 || cut > left ? left : cut;
    const int produced = Decode(decoder, index, payload, packet, out, sizeof out);
    if (produced < 0 || produced > static_cast<int>(sizeof out)) __builtin_trap();
    payload += packet;
    left -= packet;
  }
  return 0;
}
