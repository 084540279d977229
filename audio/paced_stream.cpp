/*
 * Implements the clock-paced streams. SamplePacer turns the milliseconds since Start into a count
 * of samples due, and the capture and playback classes compare that count with their own tallies
 * to decide how much to produce or accept. Start must come first: until it is called, Read, Space
 * and Delay return 0.
 */
#include "audio/paced_stream.h"

#include <algorithm>

#include "platform/tick_clock.h"

// A null clock falls back to the system tick clock.
SamplePacer::SamplePacer(const TickClock* clock, int sampleRate)
    : clock_(clock != nullptr ? clock : &SystemTickClock::Instance()), sampleRate_(sampleRate) {}

void SamplePacer::Start() {
  startTick_ = clock_->Now();
  started_ = true;
}

int64_t SamplePacer::Due() const {
  if (!started_) return 0;
  // Unsigned difference: the tick count may wrap while the stream runs.
  const uint32_t elapsedMs = clock_->Now() - startTick_;
  // The count is worked out from Start on each call, so rounding never accumulates: at 8000 per
  // second, 25 ms gives 200 samples and 3 ms gives 24.
  return static_cast<int64_t>(elapsedMs) * sampleRate_ / 1000;
}

PacedCaptureStream::PacedCaptureStream(const AudioStreamParams& params)
    : pacer_(params.clock, params.sampleRate), bufferSamples_(std::max(params.bufferSamples, params.periodSamples)) {}

int PacedCaptureStream::Start() {
  pacer_.Start();
  delivered_ = 0;
  return 0;
}

int PacedCaptureStream::Read(int16_t* out, int maxSamples) {
  if (!pacer_.started() || maxSamples <= 0) return 0;
  int64_t waiting = pacer_.Due() - delivered_;
  // Audio beyond the buffer is skipped from its oldest end. With a 320-sample buffer and 1000
  // samples waiting, 680 are discarded and at most 320 remain to produce.
  if (waiting > bufferSamples_) {
    Discard(waiting - bufferSamples_);
    delivered_ += waiting - bufferSamples_;
    waiting = bufferSamples_;
  }
  const int count = static_cast<int>(std::min<int64_t>(waiting, maxSamples));
  if (count <= 0) return 0;
  Produce(out, count);
  delivered_ += count;
  return count;
}

PacedPlaybackStream::PacedPlaybackStream(const AudioStreamParams& params)
    : pacer_(params.clock, params.sampleRate), sampleRate_(params.sampleRate),
      leadSamples_(std::max(params.bufferSamples, 1)) {}

int PacedPlaybackStream::Start() {
  pacer_.Start();
  written_ = 0;
  lost_ = 0;
  return 0;
}

int64_t PacedPlaybackStream::Heard() const { return pacer_.Due() - lost_; }

int PacedPlaybackStream::Space() {
  if (!pacer_.started()) return 0;
  const int64_t behind = Heard() - written_;
  if (behind > sampleRate_) lost_ += behind;  // stalled: start afresh from now
  // For example, with a lead of 320, 1000 heard and 900 written, there is room for 420.
  const int64_t space = Heard() + leadSamples_ - written_;
  return static_cast<int>(std::clamp<int64_t>(space, 0, 1 << 30));
}

int PacedPlaybackStream::Write(const int16_t* samples, int count) {
  const int taken = std::min(count, Space());
  if (taken <= 0) return 0;
  Consume(samples, taken);
  written_ += taken;
  return taken;
}

int PacedPlaybackStream::Delay() {
  if (!pacer_.started()) return 0;
  return static_cast<int>(std::clamp<int64_t>(written_ - Heard(), 0, 1 << 30));
}
