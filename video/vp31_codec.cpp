#include "video/vp31_codec.h"

#include <theora/theoraenc.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

// Bits of a Theora frame header in VP3-compatible mode: packet type,
// frame type, quantiser index (6), "more quantisers" and, in key frames,
// 3 reserved bits.
constexpr int kTheoraKeyHeaderBits = 12;
constexpr int kTheoraInterHeaderBits = 9;
// The VP3.1 key frame header after the quantiser: two size codes of 4 bits
// (zero from VP3.1 on), the version (5 bits, 1 = VP3.1), the key frame
// coding type (1 bit, 0) and 2 spare bits.
constexpr uint32_t kVp31Version = 1;

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) { out_->clear(); }
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) out_->push_back(0);
      if ((value >> i) & 1) out_->back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }

 private:
  std::vector<uint8_t>* out_;
  size_t used_ = 0;
};

int Bit(const uint8_t* data, size_t index) { return (data[index / 8] >> (7 - index % 8)) & 1; }

uint32_t Bits(const uint8_t* data, size_t from, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 1 | static_cast<uint32_t>(Bit(data, from + i));
  return value;
}

// Copies bits [from, total) of data after what the writer holds, a byte at a
// time where the bit positions allow.
void CopyBits(const uint8_t* data, size_t from, size_t total, BitWriter* writer) {
  while (from + 8 <= total) {
    writer->Put(Bits(data, from, 8), 8);
    from += 8;
  }
  if (from < total) writer->Put(Bits(data, from, static_cast<int>(total - from)), static_cast<int>(total - from));
}

}  // namespace

int TheoraFrameToVp31(const uint8_t* packet, size_t size, std::vector<uint8_t>* frame) {
  if (size < 2 || Bit(packet, 0) != 0) return -1;  // empty, or a header packet
  const bool key = Bit(packet, 1) == 0;
  const uint32_t quantiser = Bits(packet, 2, 6);
  if (Bit(packet, 8) != 0) return -1;  // several quantisers: not VP3-compatible
  const size_t headerBits = key ? kTheoraKeyHeaderBits : kTheoraInterHeaderBits;
  BitWriter writer(frame);
  writer.Put(key ? 0 : 1, 1);
  writer.Put(0, 1);  // unused
  writer.Put(quantiser, 6);
  if (key) {
    writer.Put(0, 8);  // size codes
    writer.Put(kVp31Version, 5);
    writer.Put(0, 1);  // key frame coding type
    writer.Put(0, 2);  // spare
  }
  CopyBits(packet, headerBits, size * 8, &writer);
  return 0;
}

namespace {

// Starts a Theora encoder in VP3-compatible mode: its coding tables are
// VP3.1's.
th_enc_ctx* StartCompatibleEncoder(int width, int height, int dataRate, int framesPerSecond) {
  th_info info;
  th_info_init(&info);
  info.frame_width = static_cast<ogg_uint32_t>((width + 15) & ~15);
  info.frame_height = static_cast<ogg_uint32_t>((height + 15) & ~15);
  info.pic_width = static_cast<ogg_uint32_t>(width);
  info.pic_height = static_cast<ogg_uint32_t>(height);
  info.pic_x = 0;
  info.pic_y = 0;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = TH_PF_420;
  info.fps_numerator = static_cast<ogg_uint32_t>(std::max(framesPerSecond, 1));
  info.fps_denominator = 1;
  info.target_bitrate = std::max(dataRate, 1) * 8;
  info.quality = 0;
  // Only the first frame is a key frame: later ones come from restarts.
  info.keyframe_granule_shift = 31;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (!encoder) return nullptr;
  int on = 1;
  int rateFlags = TH_RATECTL_CAP_OVERFLOW | TH_RATECTL_CAP_UNDERFLOW;  // never TH_RATECTL_DROP_FRAMES
  ogg_uint32_t keyFrameFrequency = 0x7FFFFFFF;
  if (th_encode_ctl(encoder, TH_ENCCTL_SET_VP3_COMPATIBLE, &on, sizeof on) != 0 || on != 1 ||
      th_encode_ctl(encoder, TH_ENCCTL_SET_RATE_FLAGS, &rateFlags, sizeof rateFlags) != 0) {
    th_encode_free(encoder);
    return nullptr;
  }
  th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyFrameFrequency, sizeof keyFrameFrequency);
  return encoder;
}

// Takes the encoder's stream headers: Theora's own, which VP3.1 does not
// carry, but the encoder wants them taken before the first picture.
void DiscardHeaders(th_enc_ctx* encoder) {
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet header;
  while (th_encode_flushheader(encoder, &comment, &header) > 0) {
  }
  th_comment_clear(&comment);
}

}  // namespace

Vp31Encoder::Vp31Encoder() = default;

Vp31Encoder::~Vp31Encoder() { Stop(); }

void Vp31Encoder::Stop() {
  if (encoder_) th_encode_free(encoder_);
  encoder_ = nullptr;
}

int Vp31Encoder::Start(int dataRate, int framesPerSecond) {
  Stop();
  encoder_ = StartCompatibleEncoder(kQcifWidth, kQcifHeight, dataRate, framesPerSecond);
  if (!encoder_) return -1;
  DiscardHeaders(encoder_);
  return 0;
}

int Vp31Encoder::Encode(const VideoImage& picture, std::vector<uint8_t>* frame, bool* key) {
  if (!encoder_ || picture.width != kQcifWidth || picture.height != kQcifHeight) return -1;
  th_ycbcr_buffer planes;
  const uint8_t* sources[3] = {picture.Y(), picture.U(), picture.V()};
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? picture.width : picture.width / 2;
    const int h = p == 0 ? picture.height : picture.height / 2;
    planes[p].width = w;
    planes[p].height = h;
    planes[p].stride = w;
    planes[p].data = const_cast<unsigned char*>(sources[p]);
  }
  if (th_encode_ycbcr_in(encoder_, planes) != 0) return -1;
  ogg_packet packet;
  if (th_encode_packetout(encoder_, 0, &packet) <= 0 || packet.bytes <= 0) return -1;
  if (TheoraFrameToVp31(packet.packet, static_cast<size_t>(packet.bytes), frame) != 0) return -1;
  if (frame->size() > kMaxVideoFrameBytes) return -1;
  *key = IsVp31KeyFrame(frame->data(), frame->size());
  return 0;
}

Vp31Decoder::Vp31Decoder() = default;

Vp31Decoder::~Vp31Decoder() { Close(); }

void Vp31Decoder::Close() {
  avcodec_free_context(&context_);
  av_frame_free(&decoded_);
  av_packet_free(&packet_);
}

int Vp31Decoder::Open(uint32_t fourcc, int width, int height) {
  Close();
  const uint32_t upper = fourcc & ~0x00002020u;  // "vp31" and "VP31" alike (letters of bytes 0 and 1)
  if (upper != kVp31Fourcc || width < 16 || height < 16 || width > kMaxDecodeWidth || height > kMaxDecodeHeight ||
      width % 2 || height % 2)
    return -1;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP3);
  if (!codec) return -1;
  av_log_set_level(AV_LOG_QUIET);  // broken frames from the network are expected, not news
  context_ = avcodec_alloc_context3(codec);
  decoded_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!context_ || !decoded_ || !packet_) {
    Close();
    return -1;
  }
  context_->codec_tag = kVp31Fourcc;
  context_->width = width;
  context_->height = height;
  context_->thread_count = 1;
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    Close();
    return -1;
  }
  width_ = width;
  height_ = height;
  return 0;
}

int Vp31Decoder::Decode(const uint8_t* frame, size_t size, VideoImage* picture) {
  if (!context_ || size == 0 || size > kMaxVideoFrameBytes) return -1;
  padded_.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded_.data(), frame, size);
  packet_->data = padded_.data();
  packet_->size = static_cast<int>(size);
  packet_->flags = IsVp31KeyFrame(frame, size) ? AV_PKT_FLAG_KEY : 0;
  const int sent = avcodec_send_packet(context_, packet_);
  packet_->data = nullptr;
  packet_->size = 0;
  if (sent < 0) return -1;
  if (avcodec_receive_frame(context_, decoded_) < 0) return -1;
  const int w = decoded_->width;
  const int h = decoded_->height;
  if (decoded_->format != AV_PIX_FMT_YUV420P || w != width_ || h != height_) {
    av_frame_unref(decoded_);
    return -1;
  }
  picture->Resize(w, h);
  uint8_t* targets[3] = {picture->Y(), picture->U(), picture->V()};
  for (int p = 0; p < 3; ++p) {
    const int pw = p == 0 ? w : w / 2;
    const int ph = p == 0 ? h : h / 2;
    for (int y = 0; y < ph; ++y)
      std::memcpy(targets[p] + y * pw, decoded_->data[p] + static_cast<ptrdiff_t>(y) * decoded_->linesize[p], pw);
  }
  av_frame_unref(decoded_);
  return 0;
}
