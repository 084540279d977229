// The receive statistics read the header of every video packet a peer
// sends, as the receive thread does: the input is cut into datagrams (two
// bytes of tick advance, two length bytes, then that many bytes); each
// datagram long enough to be a video packet is counted, and the frames the
// joiner completes are counted as whole. The record's invariants must hold
// after every packet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/video_stats.h"
#include "video/video_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VideoStats stats;
  VideoFrameJoiner joiner;
  uint32_t now = 0xFFFFF000u;  // the tick count wraps during a run
  uint32_t packets = 0;
  size_t at = 0;
  while (at + 4 <= size) {
    now += static_cast<uint32_t>(data[at]) << 8 | data[at + 1];
    size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
    at += 4;
    if (length > size - at) length = size - at;
    // The receive thread answers shorter datagrams without counting them.
    if (length > kVideoHeaderBytes) {
      UpdateVideoStats(stats, data + at, static_cast<int>(length), now);
      ++packets;
      const auto result = joiner.Receive(data + at, length);
      if (result == VideoFrameJoiner::Result::kShow || result == VideoFrameJoiner::Result::kCompleteHidden)
        CountCompleteVideoFrame(stats, joiner.FrameIsKey());
      if (stats.received != packets) abort();
      if (stats.quality < 1 || stats.quality > 5) abort();
      if (stats.framesOk > packets || stats.keyFramesOk > stats.framesOk) abort();
    }
    at += length;
  }
  return 0;
}
