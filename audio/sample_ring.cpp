/*
 * Implements the mutex-guarded ring. Writers append at w_, and readers address samples by stream
 * time, where the offset from base_ is the offset from r_. One slot stays empty so that w_ equal
 * to r_ means empty, which leaves capacity - 1 usable samples. Each public method takes lock_, and
 * FillLocked and StartOf are used only while it is held.
 */
#include "audio/sample_ring.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kMinCapacity = 2;

int16_t Saturate(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}
}  // namespace

// Capacities below 2 are raised to 2, which holds one sample.
SampleRing::SampleRing(int capacity)
    : samples_(static_cast<size_t>(std::max(capacity, kMinCapacity))), capacity_(std::max(capacity, kMinCapacity)) {}

void SampleRing::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  w_ = r_ = 0;
  base_ = 0;
}

void SampleRing::Resize(int capacity) {
  std::lock_guard<std::mutex> lock(lock_);
  // The held samples are dropped but base_ is kept, so end() equals base() afterwards; Clear also
  // zeroes the base.
  capacity_ = std::max(capacity, kMinCapacity);
  samples_.assign(static_cast<size_t>(capacity_), 0);
  w_ = r_ = 0;
}

int SampleRing::Fill() const {
  std::lock_guard<std::mutex> lock(lock_);
  return FillLocked();
}

int SampleRing::capacity() const {
  std::lock_guard<std::mutex> lock(lock_);
  return capacity_;
}

uint32_t SampleRing::base() const {
  std::lock_guard<std::mutex> lock(lock_);
  return base_;
}

uint32_t SampleRing::end() const {
  std::lock_guard<std::mutex> lock(lock_);
  return base_ + static_cast<uint32_t>(FillLocked());
}

int SampleRing::Append(const int16_t* samples, int n) {
  std::lock_guard<std::mutex> lock(lock_);
  // With capacity 4, r_ 0 and w_ 3, the ring holds 3 samples and is full.
  if ((w_ + 1) % capacity_ == r_) return -1;
  if (samples == nullptr || n <= 0) return 0;
  // n is cut to the free room: capacity 8 with 5 samples held accepts 2 more.
  n = std::min(n, capacity_ - 1 - FillLocked());
  const int first = std::min(n, capacity_ - w_);
  std::memcpy(&samples_[static_cast<size_t>(w_)], samples, static_cast<size_t>(first) * sizeof(int16_t));
  std::memcpy(samples_.data(), samples + first, static_cast<size_t>(n - first) * sizeof(int16_t));
  w_ = (w_ + n) % capacity_;
  return 0;
}

uint32_t SampleRing::StartOf(uint32_t position) const {
  return position == 0 || StreamTimeBefore(position, base_) ? base_ : position;
}

int SampleRing::ReadAt(uint32_t& position, int16_t* out, int n) const {
  std::lock_guard<std::mutex> lock(lock_);
  position = StartOf(position);
  if (n < 0) return -1;
  // The sum is taken in 64 bits so that offset + n cannot wrap. With base 1000, position 1100,
  // fill 150 and n 60, 160 samples are needed and the read fails.
  const uint64_t offset = position - base_;
  if (static_cast<uint64_t>(FillLocked()) < offset + static_cast<uint64_t>(n)) return -1;
  const int start = static_cast<int>((r_ + offset) % static_cast<uint64_t>(capacity_));
  const int first = std::min(n, capacity_ - start);
  std::memcpy(out, &samples_[static_cast<size_t>(start)], static_cast<size_t>(first) * sizeof(int16_t));
  std::memcpy(out + first, samples_.data(), static_cast<size_t>(n - first) * sizeof(int16_t));
  return 0;
}

int SampleRing::MixAt(uint32_t position, int16_t* inout, int n) const {
  std::lock_guard<std::mutex> lock(lock_);
  position = StartOf(position);
  const uint32_t offset = position - base_;
  const int fill = FillLocked();
  if (static_cast<uint32_t>(fill) <= offset) return -1;
  const int count = std::min(n, fill - static_cast<int>(offset));
  int at = static_cast<int>((r_ + offset) % static_cast<uint32_t>(capacity_));
  for (int i = 0; i < count; ++i) {
    inout[i] = Saturate(int32_t{inout[i]} + samples_[static_cast<size_t>(at)]);
    if (++at == capacity_) at = 0;
  }
  return 0;
}

void SampleRing::Advance(uint32_t newBase) {
  std::lock_guard<std::mutex> lock(lock_);
  const uint32_t step = newBase - base_;
  const int fill = FillLocked();
  // With base 100 and 50 samples held, a newBase of 120 drops 20 and a newBase of 200 empties the
  // ring. A newBase behind base makes step nearly 2^32, which also empties it.
  const int drop = step < static_cast<uint32_t>(fill) ? static_cast<int>(step) : fill;
  r_ = (r_ + drop) % capacity_;
  base_ = newBase;
}
