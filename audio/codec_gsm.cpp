// GSM 06.10 through libgsm, in two framings: codec 8 is the standard 33-byte
// frame, codec 0 packs two frames into one 65-byte block in the WAV49 bit
// layout, which libgsm writes and reads in two calls per block.

#include <gsm.h>

#include <cstring>

#include "audio/codec_library.h"

namespace {

constexpr int kGsmSamples = 160;
constexpr int kGsmFrameBytes = 33;
constexpr int kWav49BlockBytes = 65;
// The first half of a WAV49 block ends in the low nibble of byte 32; the
// second half is read from byte 33 on, with that nibble carried over.
constexpr int kWav49SecondWrite = 32;
constexpr int kWav49SecondRead = 33;

class GsmCoder final : public FrameCoder {
 public:
  GsmCoder(gsm state, bool wav49) : state_(state), wav49_(wav49) {}
  ~GsmCoder() override { gsm_destroy(state_); }
  GsmCoder(const GsmCoder&) = delete;
  GsmCoder& operator=(const GsmCoder&) = delete;

  int EncodeFrame(const int16_t* pcm, uint8_t* out) override {
    if (!wav49_) {
      EncodeHalf(pcm, out);
      return kGsmFrameBytes;
    }
    RestartBlock();
    EncodeHalf(pcm, out);
    EncodeHalf(pcm + kGsmSamples, out + kWav49SecondWrite);
    return kWav49BlockBytes;
  }

  int DecodeFrame(const uint8_t* data, int16_t* out) override {
    if (!wav49_) {
      uint8_t frame[kGsmFrameBytes];
      std::memcpy(frame, data, sizeof frame);
      DecodeHalf(frame, out);
      return kGsmSamples * 2;
    }
    uint8_t block[kWav49BlockBytes];
    std::memcpy(block, data, sizeof block);
    RestartBlock();
    DecodeHalf(block, out);
    DecodeHalf(block + kWav49SecondRead, out + kGsmSamples);
    return 2 * kGsmSamples * 2;
  }

 private:
  // Each block starts on its first half, whatever an earlier call left
  // behind, so one block can never shift the halves of the next.
  void RestartBlock() {
    int index = 0;
    gsm_option(state_, GSM_OPT_FRAME_INDEX, &index);
  }

  void EncodeHalf(const int16_t* pcm, uint8_t* out) {
    gsm_signal samples[kGsmSamples];
    std::memcpy(samples, pcm, sizeof samples);
    gsm_encode(state_, samples, out);
  }

  void DecodeHalf(uint8_t* data, int16_t* out) {
    if (gsm_decode(state_, data, out) < 0) std::memset(out, 0, kGsmSamples * sizeof(int16_t));
  }

  gsm state_;
  bool wav49_;
};

}  // namespace

std::unique_ptr<FrameCoder> MakeGsmCoder(int index, CoderDirection /*direction*/) {
  if (index != 0 && index != 8) return nullptr;
  gsm state = gsm_create();
  if (state == nullptr) return nullptr;
  if (index == 0) {
    int on = 1;
    if (gsm_option(state, GSM_OPT_WAV49, &on) < 0) {
      gsm_destroy(state);
      return nullptr;
    }
  }
  return std::make_unique<GsmCoder>(state, index == 0);
}
