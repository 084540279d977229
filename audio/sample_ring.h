#pragma once
// A ring of 16-bit samples with a time base: base is the stream time (in
// samples at 32000 per second, wrapping at 2^32) of the oldest sample held.
// Several readers (call slots, the playout, the recorder) keep their own
// positions in stream time and read without consuming; the owner drops what
// all of them have passed with Advance.
//
// Positions are compared through signed 32-bit differences, so a position
// 2^31 or more behind another counts as earlier.

#include <cstdint>
#include <mutex>
#include <vector>

class SampleRing {
 public:
  static constexpr int kDefaultCapacity = 32000;

  explicit SampleRing(int capacity = kDefaultCapacity);
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;

  // Empties the ring and sets its base to 0.
  void Clear();
  // A new empty buffer of capacity samples (it holds capacity - 1 of them);
  // the base is kept.
  void Resize(int capacity);

  int Fill() const;
  int capacity() const;
  uint32_t base() const;
  // Stream time just past the newest sample held (base + Fill).
  uint32_t end() const;

  // Stores n samples; -1 when the ring is full. What does not fit is cut off
  // (0 is returned also then), so a packet longer than the ring never
  // writes past it.
  int Append(const int16_t* samples, int n);
  // Copies n samples starting at stream time position, without consuming.
  // A position of 0 or one earlier than base is first set to base (the
  // caller's variable changes). -1 when fewer than n samples are held there.
  int ReadAt(uint32_t& position, int16_t* out, int n) const;
  // Adds what is held from position on (at most n samples) into inout,
  // saturating to the 16-bit range; the caller's position is not changed.
  // -1 when nothing is held there.
  int MixAt(uint32_t position, int16_t* inout, int n) const;
  // Drops the samples older than newBase (all of them when newBase lies
  // beyond the end) and makes newBase the base.
  void Advance(uint32_t newBase);

 private:
  int FillLocked() const { return (w_ - r_ + capacity_) % capacity_; }
  uint32_t StartOf(uint32_t position) const;

  mutable std::mutex lock_;
  std::vector<int16_t> samples_;
  int capacity_;
  int w_ = 0;
  int r_ = 0;
  uint32_t base_ = 0;
};

// True when stream time a lies before b.
inline bool StreamTimeBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
