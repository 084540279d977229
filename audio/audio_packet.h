#pragma once
// The audio packet a call slot sends to its peer: a 7-byte header, then the
// frames of one codec back to back. Also how many frames a packet carries
// and how much 32000-per-second audio that is.

#include <cstdint>

#include "audio/codec_table.h"

constexpr int kStreamRate = 32000;       // stream time counts samples at this rate
constexpr int kBlockSamples = 320;       // one 10 ms capture block
constexpr int kAudioHeaderBytes = 7;
// Eight of the longest frames (codec 7's 160 ms) at 32000: the most audio a
// packet can carry, sent or received.
constexpr int kMaxPacketSamples = kMaxFramesPerCall * (kMaxPcmBytesPerFrame / 2) * (kStreamRate / 8000);
constexpr int kMaxAudioPacketBytes = kAudioHeaderBytes + kMaxCodedBytesPerCall;
constexpr int kMaxFramesPerPacket = kMaxFramesPerCall;

struct AudioHeader {
  uint8_t codec = 0;
  uint16_t sequence = 0;      // low 16 bits of the slot's packet counter
  uint16_t captureClock = 0;  // low 16 bits of the capture clock; not interpreted
};

// Writes the 7 header bytes: codec, two zero bytes, sequence and capture
// clock big-endian.
void WriteAudioHeader(uint8_t* out, const AudioHeader& header);
// Reads the header of a received packet (the codec as byte 0 AND 0x3f). -1
// when the packet is shorter than the header.
int ReadAudioHeader(const uint8_t* data, int length, AudioHeader* header);

// Frames per packet from the rate limit, the sending codec and
// mediaSlots = (slots with voice or video) + (slots with video or conference).
int FramesPerPacket(uint32_t maxKbps, int codec, int mediaSlots);

// Samples at 32000 per second in `frames` frames of codec; -1 for an index
// out of range.
int PacketSamples(int codec, int frames);
