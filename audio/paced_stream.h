#pragma once
// Streams of devices without hardware (file and null): they record and play
// at the pace of a tick clock, exactly as a sound card would at its sample
// rate. With a clock the test moves by hand, a capture delivers a 10 ms
// block when the test advances the clock by 10 ms, and an output takes
// audio at the same pace, independent of how fast the machine is.

#include <cstdint>

#include "audio/audio_backend.h"

class TickClock;

// Counts the samples due since Start at the clock's pace.
class SamplePacer {
 public:
  SamplePacer(const TickClock* clock, int sampleRate);
  void Start();
  bool started() const { return started_; }
  // Samples that have come due since Start (0 before it).
  int64_t Due() const;

 private:
  const TickClock* clock_;
  int sampleRate_;
  uint32_t startTick_ = 0;
  bool started_ = false;
};

// A capture that produces samples as they come due. Audio waiting beyond
// bufferSamples is lost from its oldest end, as a device that ran out of
// buffers would lose it.
class PacedCaptureStream : public CaptureStream {
 public:
  explicit PacedCaptureStream(const AudioStreamParams& params);
  int Start() override;
  int Read(int16_t* out, int maxSamples) override;

 protected:
  // Fills out with the next count samples of the source.
  virtual void Produce(int16_t* out, int count) = 0;
  // Drops the next count samples of the source.
  virtual void Discard(int64_t count) = 0;

 private:
  SamplePacer pacer_;
  int64_t bufferSamples_;
  int64_t delivered_ = 0;  // samples produced or discarded since Start
};

// A playback that consumes samples as they come due. It reads ahead of what
// is heard by bufferSamples (the write cursor of a sound card leads its play
// cursor the same way). A feeder that stalls for more than a second loses
// that time, as a device recovering from an underrun would.
class PacedPlaybackStream : public PlaybackStream {
 public:
  explicit PacedPlaybackStream(const AudioStreamParams& params);
  int Start() override;
  int Space() override;
  int Write(const int16_t* samples, int count) override;
  int Delay() override;

 protected:
  virtual void Consume(const int16_t* samples, int count) = 0;

 private:
  int64_t Heard() const;

  SamplePacer pacer_;
  int64_t sampleRate_;
  int64_t leadSamples_;
  int64_t written_ = 0;  // samples consumed since Start
  int64_t lost_ = 0;     // time skipped after stalls, in samples
};
