#pragma once
// CRC-32 as used by ZIP and by the file transfer's resume check (reflected
// polynomial 0xEDB88320, all-ones start and final inversion).

#include <cstddef>
#include <cstdint>

// Continues a running CRC over more bytes; start with crc = 0.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
inline uint32_t Crc32(const void* data, size_t length) { return Crc32Update(0, data, length); }

// CRC-32 of the first `length` bytes readable from an open descriptor,
// starting at its offset 0. Returns false when fewer bytes could be read.
bool Crc32OfDescriptor(int fd, uint64_t length, uint32_t* crc);
