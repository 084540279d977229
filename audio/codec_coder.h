#pragma once
// Coder contexts and the usability probe. A context belongs to one thread at
// a time (the send thread its encoders, the receive thread its decoders); the
// usability cache may be asked from any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "audio/codec_library.h"
#include "audio/codec_table.h"

// One direction of one use of a codec. Closed while handle is null; closes
// itself when it goes away.
struct CodecContext {
  std::unique_ptr<FrameCoder> handle;
  int codec = -1;
  CoderDirection direction = CoderDirection::kEncoder;
};

// 1 when codec index (0 to 11) is usable, with its name copied into name when
// one is given; 0 otherwise. The first ask for an index opens an encoder for
// it and closes it again; later asks read the cache, which is never reset.
int CodecAvailable(int index, std::string* name = nullptr);
// The same answer as a bool, for call negotiation.
bool CodecUsable(int index);

// Open context for codec index, closing what it held before. Return the new
// handle, or nullptr (the context then stays closed).
FrameCoder* OpenEncoder(int index, CodecContext& context);
FrameCoder* OpenDecoder(int index, CodecContext& context);
void CloseCoder(CodecContext& context);

// One frame through an open context: consumes the row's PCM bytes per frame
// (coded bytes per frame) and returns the coded (PCM) bytes written; 0 when
// the context is not open in that direction.
int EncodeFrame(CodecContext& context, const int16_t* pcm, uint8_t* out);
int DecodeFrame(CodecContext& context, const uint8_t* data, int16_t* out);

// Codes whole frames of pcm (pcmBytes long) into out (outBytes of room), at
// most kMaxFramesPerCall; returns the coded bytes written. The encoder is
// (re)opened when it is closed or open for another codec; a failed open and
// an index out of range give 0. A partial frame at the end is left uncoded.
int Encode(CodecContext& coder, int index, const int16_t* pcm, int pcmBytes, uint8_t* out, int outBytes);

// Decodes whole frames of data (dataBytes long, as received) into out
// (outBytes of room), at most kMaxFramesPerCall; returns the PCM bytes
// written. Opens the decoder as Encode does. A partial frame at the end is
// dropped: nothing past dataBytes is ever read.
int Decode(CodecContext& coder, int index, const uint8_t* data, int dataBytes, int16_t* out, int outBytes);

// Tells the decoder of codec index that `frames` frames were lost (at most
// kMaxLostFramesTold are told: after that the decoder has forgotten the old
// state anyway). Opens the decoder as Decode does.
inline constexpr int kMaxLostFramesTold = 16;
void SkipLostFrames(CodecContext& coder, int index, int frames);
