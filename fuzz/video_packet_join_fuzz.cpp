// Video packets come from any peer. The input is cut into datagrams (two
// length bytes, then that many bytes) that go through the joiner of one
// call; every frame it lets through is decoded as a shown frame would be.

#include <cstddef>
#include <cstdint>

#include "video/video_packet.h"
#include "video/vp31_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Vp31Decoder* decoder = [] {
    auto* d = new Vp31Decoder;
    d->Open(kVp31Fourcc, kQcifWidth, kQcifHeight);
    return d;
  }();
  VideoFrameJoiner joiner;
  VideoImage picture;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    if (joiner.Receive(data + at, length) == VideoFrameJoiner::Result::kShow)
      decoder->Decode(joiner.Frame().data(), joiner.Frame().size(), &picture);
    at += length;
  }
  return 0;
}
