#pragma once
// Received file bytes gathered into large writes: the stream hands them on
// a segment (about 1.4 KB) at a time, and one write() per segment costs more
// than the transfer itself at high rates. Whatever is gathered is written
// before the file is closed, so a reception that is cut off keeps every byte
// it took and can resume after them.

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/durable_file.h"

class FileWriteBuffer {
 public:
  static constexpr size_t kBytes = 64 * 1024;

  // Starts gathering for `fd`; the block is allocated once per file.
  void Open(int fd) {
    fd_ = fd;
    fill_ = 0;
    if (!bytes_) bytes_.reset(new uint8_t[kBytes]);
  }

  // False when a write to the file failed.
  bool Add(const uint8_t* data, size_t n) {
    while (n > 0) {
      const size_t take = n < kBytes - fill_ ? n : kBytes - fill_;
      std::memcpy(bytes_.get() + fill_, data, take);
      fill_ += take;
      data += take;
      n -= take;
      if (fill_ == kBytes && !Flush()) return false;
    }
    return true;
  }

  bool Flush() {
    if (fill_ == 0 || fd_ < 0) return true;
    const size_t n = fill_;
    fill_ = 0;
    return WriteAll(fd_, bytes_.get(), n) == 0;
  }

  // Writes what is left and lets go of the file (the caller closes it).
  bool Close() {
    const bool ok = Flush();
    fd_ = -1;
    return ok;
  }

 private:
  int fd_ = -1;
  size_t fill_ = 0;
  std::unique_ptr<uint8_t[]> bytes_;
};
