#pragma once
// The one interface every codec library sits behind. An object codes or
// decodes whole frames of one table row in one direction; it allocates what
// it needs when it is made and nothing per frame.

#include <cstdint>
#include <memory>

enum class CoderDirection { kEncoder, kDecoder };

class FrameCoder {
 public:
  virtual ~FrameCoder() = default;
  // Reads the row's PCM bytes per frame from pcm and writes exactly its coded
  // bytes per frame to out; returns that count, or 0 when coding failed.
  virtual int EncodeFrame(const int16_t* pcm, uint8_t* out) = 0;
  // Reads exactly the row's coded bytes per frame from data and writes its
  // PCM bytes per frame to out; returns that count. What the library rejects
  // comes out as silence, so a damaged frame keeps its place in time.
  virtual int DecodeFrame(const uint8_t* data, int16_t* out) = 0;
  // Tells a decoder that one frame went missing, so that its state follows
  // the sender's. Stateful predictive decoders need it: fed the next frame
  // as if nothing was lost they can run away to full-scale noise.
  virtual void SkipLostFrame() {}
};

// One maker per library; each returns nullptr for a row it does not serve or
// when the library cannot make a coder state.
std::unique_ptr<FrameCoder> MakeGsmCoder(int index, CoderDirection direction);
std::unique_ptr<FrameCoder> MakeG711Coder(int index, CoderDirection direction);
std::unique_ptr<FrameCoder> MakeSpeexCoder(int index, CoderDirection direction);
