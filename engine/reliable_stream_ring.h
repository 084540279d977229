#pragma once
// Bytes of a stream kept by their stream offset in one block allocated up
// front: the byte at offset o lives at o modulo the capacity. Both the
// sender's buffer and the receiver's out-of-order area hold a window of
// offsets no wider than the capacity, so live bytes never collide, and
// nothing moves when the window slides.

#include <cstdint>
#include <cstring>
#include <memory>

class StreamByteRing {
 public:
  explicit StreamByteRing(uint32_t capacity) : capacity_(capacity), bytes_(new uint8_t[capacity]) {}

  uint32_t capacity() const { return capacity_; }

  // Stores n bytes (n <= capacity) at stream offset `at`.
  void Put(uint64_t at, const uint8_t* data, uint32_t n) {
    const uint32_t start = Slot(at);
    const uint32_t first = n < capacity_ - start ? n : capacity_ - start;
    std::memcpy(bytes_.get() + start, data, first);
    std::memcpy(bytes_.get(), data + first, n - first);
  }

  // Copies n bytes (n <= capacity) from stream offset `at`.
  void Get(uint64_t at, uint8_t* out, uint32_t n) const {
    const uint32_t start = Slot(at);
    const uint32_t first = n < capacity_ - start ? n : capacity_ - start;
    std::memcpy(out, bytes_.get() + start, first);
    std::memcpy(out + first, bytes_.get(), n - first);
  }

  // The bytes from `at` up to the end of the block or n, whichever comes
  // first, without copying; *length says how many.
  const uint8_t* Run(uint64_t at, uint32_t n, uint32_t* length) const {
    const uint32_t start = Slot(at);
    *length = n < capacity_ - start ? n : capacity_ - start;
    return bytes_.get() + start;
  }

 private:
  uint32_t Slot(uint64_t at) const { return static_cast<uint32_t>(at % capacity_); }

  const uint32_t capacity_;
  std::unique_ptr<uint8_t[]> bytes_;
};
