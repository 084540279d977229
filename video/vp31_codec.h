#pragma once
// The VP3.1 video codec (FOURCC "VP31") of calls and video messages.
//
// How to use:
//   Vp31Encoder encoder;                       // 176 x 144
//   encoder.Start(dataRate, framesPerSecond);  // the next frame is a key frame
//   encoder.Encode(picture, &bytes, &key);     // one compressed frame per picture
//   encoder.Start(...) again to restart (a key frame follows).
//   Vp31Decoder decoder;
//   decoder.Open(kVp31Fourcc, 176, 144);       // refuses other codecs and sizes
//   decoder.Decode(bytes.data(), bytes.size(), &picture);
//
// Compression is libtheora in its VP3-compatible mode; each frame's header
// is rewritten from Theora's layout to VP3.1's and the rest of the frame
// moved to follow it bit for bit (VP3.1 and Theora in that mode code the
// picture the same way). Every picture gives a frame: the rate control
// never drops one. Decompression is libavcodec's VP3 decoder (codec tag
// "VP31").
//
// dataRate is in bytes per second (500 to 6000, as the bandwidth rule
// gives it); the compressor aims at dataRate * 8 bits per second.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/video_image.h"

struct th_enc_ctx;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

inline constexpr uint32_t kVp31Fourcc = 0x31335056;  // "VP31" read as a little-endian number
inline constexpr size_t kMaxVideoFrameBytes = 64000;
inline constexpr int kMaxDecodeWidth = 640;
inline constexpr int kMaxDecodeHeight = 480;

// Rewrites one Theora data packet (from the VP3-compatible encoder) as a
// VP3.1 frame. 0, or -1 when the packet is not a Theora data packet with a
// single quantiser.
int TheoraFrameToVp31(const uint8_t* packet, size_t size, std::vector<uint8_t>* frame);

// True when a VP3.1 frame is a key frame (its first bit is clear).
inline bool IsVp31KeyFrame(const uint8_t* frame, size_t size) { return size > 0 && (frame[0] & 0x80) == 0; }

class Vp31Encoder {
 public:
  Vp31Encoder();
  ~Vp31Encoder();
  Vp31Encoder(const Vp31Encoder&) = delete;
  Vp31Encoder& operator=(const Vp31Encoder&) = delete;

  // (Re)starts compression of QCIF pictures. 0 or -1.
  int Start(int dataRate, int framesPerSecond);
  void Stop();
  bool Started() const { return encoder_ != nullptr; }
  // Compresses one QCIF picture into frame (at most kMaxVideoFrameBytes).
  // 0, or -1 when not started or the compressor failed (nothing to send).
  int Encode(const VideoImage& picture, std::vector<uint8_t>* frame, bool* key);

 private:
  th_enc_ctx* encoder_ = nullptr;
};

class Vp31Decoder {
 public:
  Vp31Decoder();
  ~Vp31Decoder();
  Vp31Decoder(const Vp31Decoder&) = delete;
  Vp31Decoder& operator=(const Vp31Decoder&) = delete;

  // Prepares decoding of frames of that codec and size. Only "VP31"
  // (either case) at even sizes up to kMaxDecodeWidth x kMaxDecodeHeight is
  // accepted: a peer or a file never chooses another decoder. 0 or -1.
  int Open(uint32_t fourcc, int width, int height);
  void Close();
  bool IsOpen() const { return context_ != nullptr; }
  // Decodes one frame into picture. 0, or -1 for a frame that does not
  // decode (the next key frame starts afresh).
  int Decode(const uint8_t* frame, size_t size, VideoImage* picture);

 private:
  AVCodecContext* context_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> padded_;
  int width_ = 0;
  int height_ = 0;
};
