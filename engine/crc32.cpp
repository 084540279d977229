/*
 * Computes CRC-32 with a 256-entry table built at compile time. Crc32Update folds bytes one at a
 * time through the table. Crc32OfDescriptor feeds a file to it in 64 KiB blocks read by position,
 * so the descriptor's own offset is never moved.
 */
#include "engine/crc32.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Inverting on entry and on exit lets a returned CRC be passed back in to continue, so updating
  // chunk by chunk gives the same result as one call over all the data.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) c = kTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool Crc32OfDescriptor(int fd, uint64_t length, uint32_t* crc) {
  std::vector<uint8_t> block(64 * 1024);
  uint32_t c = 0;
  uint64_t done = 0;
  while (done < length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), length - done));
    const ssize_t n = pread(fd, block.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // End of file before `length` bytes fails the whole check rather than returning the CRC of a
    // shorter file.
    if (n <= 0) return false;
    c = Crc32Update(c, block.data(), static_cast<size_t>(n));
    done += static_cast<uint64_t>(n);
  }
  *crc = c;
  return true;
}
