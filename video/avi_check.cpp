/*
 * Decides whether an AVI file is a video message this program can play and, if so, how long it
 * lasts. It goes only by the stream headers and formats an AviReader has read.
 */
#include "video/avi_check.h"

#include <cstdint>
#include <limits>

#include "video/avi_reader.h"

int64_t CheckVideoMessage(const AviReader& reader) {
  // There must be exactly two streams, found below as one video and one audio.
  if (reader.streamCount() != 2) return 0;
  const int video = reader.FindStream(kFourCcVideo);
  const int audio = reader.FindStream(kFourCcAudio);
  if (video < 0 || audio < 0) return 0;
  const AviStream& v = reader.stream(video);
  const AviStream& a = reader.stream(audio);
  if (!v.formatKnown || !a.formatKnown) return 0;
  // Checking rate here keeps the division below from dividing by zero.
  if (v.header.handler != kFourCcVp31 || v.bitmap.width != kVideoMessageWidth ||
      v.bitmap.height != kVideoMessageHeight || a.wave.channels != 1 || v.header.rate == 0) {
    return 0;
  }
  // The 128-bit product cannot overflow; for example, length 300, scale 1 and rate 15 give 20000
  // ms.
  const unsigned __int128 ms =
      static_cast<unsigned __int128>(v.header.length) * v.header.scale * 1000 / v.header.rate;
  const int64_t most = std::numeric_limits<int32_t>::max();
  return ms > static_cast<unsigned __int128>(most) ? most : static_cast<int64_t>(ms);
}

int64_t CheckVideoMessage(const std::string& path) {
  AviReader reader;
  if (reader.Open(path) != kAviReadOk) return 0;
  return CheckVideoMessage(reader);
}
