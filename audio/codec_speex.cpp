// Speex through libspeex, constant bit rate. Each row's mode and quality give
// exactly the row's coded bytes per frame; rows 5 and 7 put several Speex
// frames into one frame of the table, written as one bit stream.

#include <speex/speex.h>

#include <cstring>

#include "audio/codec_library.h"

namespace {

struct SpeexRow {
  int modeId;
  int quality;
  int framesPerBlock;   // Speex frames in one frame of the table
  int samplesPerFrame;  // of one Speex frame
  int codedBytes;       // of the whole block
};

// Rows 3 to 7 of the codec table.
constexpr SpeexRow kSpeexRows[5] = {
    {SPEEX_MODEID_NB, 3, 1, 160, 20},
    {SPEEX_MODEID_WB, 4, 1, 320, 32},
    {SPEEX_MODEID_UWB, 5, 2, 640, 93},
    {SPEEX_MODEID_UWB, 9, 1, 640, 90},
    {SPEEX_MODEID_NB, 2, 8, 160, 119},
};
constexpr int kMaxSpeexSamples = 640;

class SpeexEncoder final : public FrameCoder {
 public:
  SpeexEncoder(void* state, const SpeexRow& row) : state_(state), row_(row) { speex_bits_init(&bits_); }
  ~SpeexEncoder() override {
    speex_bits_destroy(&bits_);
    speex_encoder_destroy(state_);
  }
  SpeexEncoder(const SpeexEncoder&) = delete;
  SpeexEncoder& operator=(const SpeexEncoder&) = delete;

  int EncodeFrame(const int16_t* pcm, uint8_t* out) override {
    speex_bits_reset(&bits_);
    for (int f = 0; f < row_.framesPerBlock; ++f) {
      // The library takes a writable buffer.
      std::memcpy(scratch_, pcm + f * row_.samplesPerFrame, row_.samplesPerFrame * sizeof(int16_t));
      speex_encode_int(state_, scratch_, &bits_);
    }
    // Anything but the row's size would break the packet layout.
    if (speex_bits_nbytes(&bits_) != row_.codedBytes) return 0;
    return speex_bits_write(&bits_, reinterpret_cast<char*>(out), row_.codedBytes);
  }

  int DecodeFrame(const uint8_t*, int16_t*) override { return 0; }

 private:
  void* state_;
  SpeexRow row_;
  SpeexBits bits_;
  spx_int16_t scratch_[kMaxSpeexSamples];
};

class SpeexDecoder final : public FrameCoder {
 public:
  SpeexDecoder(void* state, const SpeexRow& row) : state_(state), row_(row) { speex_bits_init(&bits_); }
  ~SpeexDecoder() override {
    speex_bits_destroy(&bits_);
    speex_decoder_destroy(state_);
  }
  SpeexDecoder(const SpeexDecoder&) = delete;
  SpeexDecoder& operator=(const SpeexDecoder&) = delete;

  int EncodeFrame(const int16_t*, uint8_t*) override { return 0; }

  int DecodeFrame(const uint8_t* data, int16_t* out) override {
    speex_bits_read_from(&bits_, reinterpret_cast<const char*>(data), row_.codedBytes);
    for (int f = 0; f < row_.framesPerBlock; ++f) {
      int16_t* frame = out + f * row_.samplesPerFrame;
      if (speex_decode_int(state_, &bits_, frame) != 0) std::memset(frame, 0, row_.samplesPerFrame * sizeof(int16_t));
    }
    return row_.framesPerBlock * row_.samplesPerFrame * 2;
  }

  // The library's own concealment; its output is not played.
  void SkipLostFrame() override {
    for (int f = 0; f < row_.framesPerBlock; ++f) speex_decode_int(state_, nullptr, scratch_);
  }

 private:
  void* state_;
  SpeexRow row_;
  SpeexBits bits_;
  spx_int16_t scratch_[kMaxSpeexSamples];
};

void* MakeState(const SpeexRow& row, CoderDirection direction) {
  const SpeexMode* mode = speex_lib_get_mode(row.modeId);
  if (mode == nullptr) return nullptr;
  void* state = direction == CoderDirection::kEncoder ? speex_encoder_init(mode) : speex_decoder_init(mode);
  if (state == nullptr) return nullptr;
  int frameSize = 0;
  if (direction == CoderDirection::kEncoder) {
    int quality = row.quality;
    int vbr = 0;
    speex_encoder_ctl(state, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(state, SPEEX_SET_VBR, &vbr);
    speex_encoder_ctl(state, SPEEX_GET_FRAME_SIZE, &frameSize);
  } else {
    speex_decoder_ctl(state, SPEEX_GET_FRAME_SIZE, &frameSize);
  }
  if (frameSize == row.samplesPerFrame) return state;
  if (direction == CoderDirection::kEncoder) {
    speex_encoder_destroy(state);
  } else {
    speex_decoder_destroy(state);
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<FrameCoder> MakeSpeexCoder(int index, CoderDirection direction) {
  if (index < 3 || index > 7) return nullptr;
  const SpeexRow& row = kSpeexRows[index - 3];
  void* state = MakeState(row, direction);
  if (state == nullptr) return nullptr;
  if (direction == CoderDirection::kEncoder) return std::make_unique<SpeexEncoder>(state, row);
  return std::make_unique<SpeexDecoder>(state, row);
}
