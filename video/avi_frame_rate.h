#pragma once
// The frame rate of a finished recording. The camera is asked for 10 frames
// per second but delivers what it can; the audio clock tells how long the
// recording really lasted. When the frames do not fit 10 per second, the
// video stream's scale and rate are rewritten in place so that each frame
// lasts the measured number of microseconds.
#include <cstdint>
#include <string>

// Where the first stream header's type and handler ("vidsVP31"), scale and
// rate sit in a file written by AviWriter.
inline constexpr int kFirstStreamTypeOffset = 108;
inline constexpr int kFirstStreamScaleOffset = 128;
inline constexpr int kFirstStreamRateOffset = 132;

struct RecordedLength {
  uint64_t audioBlocks = 0;
  uint32_t pcmBytesPerBlock = 0;  // 16-bit samples × 2
  uint32_t sampleRate = 0;
  uint64_t videoFrames = 0;
};

// The audio's duration in ms: blocks × PCM bytes per block × 500 / rate.
uint64_t RecordedAudioMs(const RecordedLength& length);

// The scale for a rate of 1000000 (microseconds per frame, top byte 0), or
// 0 when the recording keeps its nominal 10 frames per second: no frames, no
// audio to measure by, or frames within 5 % of 10 per second.
uint32_t CorrectedVideoScale(const RecordedLength& length);

// Applies the correction to the file at path. 0 when the file is right as it
// is or was corrected; -1 when it could not be read or written.
int CorrectFrameRate(const std::string& path, const RecordedLength& length);
