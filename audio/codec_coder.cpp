/*
 * Wraps frame coders behind CodecContext: Open builds a FrameCoder from the GSM, Speex or G.711
 * factory by index. Encode, Decode and SkipLostFrames reopen the context whenever it holds another
 * codec or direction, then work frame by frame. CodecAvailable probes each index once by opening
 * and closing an encoder in a scratch context, and caches the answer per index.
 */
#include "audio/codec_coder.h"

#include <algorithm>
#include <atomic>

namespace {

// kNotProbed is 0, so the zero-initialized static array starts with every index unprobed.
enum Usability : int8_t { kNotProbed = 0, kUsable = 1, kUnusable = 2 };

// Filled from several threads without a lock: an entry only ever moves from
// not probed to a final value, and two threads probing at once agree.
std::atomic<int8_t> usability[kCodecCount];

// A null result makes Open fail, which the probe records as unusable.
std::unique_ptr<FrameCoder> MakeCoder(int index, CoderDirection direction) {
  switch (index) {
    case 0: case 8: return MakeGsmCoder(index, direction);
    case 3: case 4: case 5: case 6: case 7: return MakeSpeexCoder(index, direction);
    case 10: case 11: return MakeG711Coder(index, direction);
    // 1 and 2 have no coder on this platform; 9 is never usable.
    default: return nullptr;
  }
}

FrameCoder* Open(int index, CoderDirection direction, CodecContext& context) {
  // Closed before the index is checked, so even a bad index leaves the context closed.
  CloseCoder(context);
  if (CodecRowAt(index) == nullptr) return nullptr;
  context.handle = MakeCoder(index, direction);
  if (!context.handle) return nullptr;
  context.codec = index;
  context.direction = direction;
  return context.handle.get();
}

bool EnsureOpen(CodecContext& context, int index, CoderDirection direction) {
  // Reused only for the same codec and direction; any switch builds a new coder and drops the old
  // one's state.
  if (context.handle && context.codec == index && context.direction == direction) return true;
  return Open(index, direction, context) != nullptr;
}

bool OpenFor(const CodecContext& context, CoderDirection direction) {
  return context.handle && context.direction == direction && CodecRowAt(context.codec) != nullptr;
}

}  // namespace

int CodecAvailable(int index, std::string* name) {
  const CodecRow* row = CodecRowAt(index);
  if (row == nullptr) return 0;
  int8_t state = usability[index].load(std::memory_order_acquire);
  if (state == kNotProbed) {
    CodecContext probe;
    // The probe uses its own context, so no caller's coder is touched.
    state = OpenEncoder(index, probe) != nullptr ? kUsable : kUnusable;
    CloseCoder(probe);
    usability[index].store(state, std::memory_order_release);
  }
  if (state != kUsable) return 0;
  if (name != nullptr) *name = row->name;
  return 1;
}

bool CodecUsable(int index) { return CodecAvailable(index) == 1; }

FrameCoder* OpenEncoder(int index, CodecContext& context) { return Open(index, CoderDirection::kEncoder, context); }

FrameCoder* OpenDecoder(int index, CodecContext& context) { return Open(index, CoderDirection::kDecoder, context); }

void CloseCoder(CodecContext& context) {
  context.handle.reset();
  context.codec = -1;
}

int EncodeFrame(CodecContext& context, const int16_t* pcm, uint8_t* out) {
  if (!OpenFor(context, CoderDirection::kEncoder) || pcm == nullptr || out == nullptr) return 0;
  return context.handle->EncodeFrame(pcm, out);
}

int DecodeFrame(CodecContext& context, const uint8_t* data, int16_t* out) {
  if (!OpenFor(context, CoderDirection::kDecoder) || data == nullptr || out == nullptr) return 0;
  return context.handle->DecodeFrame(data, out);
}

int Encode(CodecContext& coder, int index, const int16_t* pcm, int pcmBytes, uint8_t* out, int outBytes) {
  const CodecRow* row = CodecRowAt(index);
  if (row == nullptr || pcm == nullptr || out == nullptr || pcmBytes <= 0 || outBytes <= 0) return 0;
  if (!EnsureOpen(coder, index, CoderDirection::kEncoder)) return 0;
  // Example, for a row of 320 PCM and 20 coded bytes per frame: pcmBytes 1000 and outBytes 50 give
  // min(3, 2, kMaxFramesPerCall), so 2 frames when the cap is larger.
  const int frames = std::min({pcmBytes / row->pcmBytesPerFrame, outBytes / row->codedBytesPerFrame, kMaxFramesPerCall});
  const int samplesPerFrame = row->pcmBytesPerFrame / 2;
  int written = 0;
  for (int f = 0; f < frames; ++f) {
    // Output advances by what each frame returned, so frames of varying size pack end to end; a
    // failing frame stops the loop and the bytes written so far are returned.
    const int n = coder.handle->EncodeFrame(pcm + f * samplesPerFrame, out + written);
    if (n <= 0) break;
    written += n;
  }
  return written;
}

int Decode(CodecContext& coder, int index, const uint8_t* data, int dataBytes, int16_t* out, int outBytes) {
  const CodecRow* row = CodecRowAt(index);
  if (row == nullptr || data == nullptr || out == nullptr || dataBytes <= 0 || outBytes <= 0) return 0;
  if (!EnsureOpen(coder, index, CoderDirection::kDecoder)) return 0;
  const int frames = std::min({dataBytes / row->codedBytesPerFrame, outBytes / row->pcmBytesPerFrame, kMaxFramesPerCall});
  const int samplesPerFrame = row->pcmBytesPerFrame / 2;
  int written = 0;
  for (int f = 0; f < frames; ++f) {
    // Input steps by the fixed coded frame size and output by whole frame slots, while written
    // sums the returned counts.
    const int n = coder.handle->DecodeFrame(data + f * row->codedBytesPerFrame, out + f * samplesPerFrame);
    if (n <= 0) break;
    written += n;
  }
  return written;
}

void SkipLostFrames(CodecContext& coder, int index, int frames) {
  if (CodecRowAt(index) == nullptr || frames <= 0) return;
  if (!EnsureOpen(coder, index, CoderDirection::kDecoder)) return;
  for (int f = 0; f < std::min(frames, kMaxLostFramesTold); ++f) coder.handle->SkipLostFrame();
}
