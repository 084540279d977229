#pragma once
// How much of the link video may use: the compressor's data rate (bytes
// per second, 500 to 6000) and the frame rate that goes with it, from the
// user's Maxkbps, the audio codec's own share and the number of calls that
// carry video.

#include <cstdint>

struct AudioShare {
  int codedBytesPerFrame = 0;  // one coded frame of the send codec
  int framesPerPacket = 1;
  int codecRate = 8000;        // samples per second
  int pcmBytesPerFrame = 0;    // one frame as 16-bit PCM at the codec's rate
};

struct VideoBudget {
  int dataRate = 6000;
  int frameRate = 10;
};

// Audio bits per second including 7 header bytes and 28 of IP and UDP per
// packet.
int64_t AudioBitsPerSecond(const AudioShare& audio);

VideoBudget ApplyBandwidthRule(int maxKbps, const AudioShare& audio, int videoCalls);
