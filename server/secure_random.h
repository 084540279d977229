#pragma once
// Unpredictable bytes for challenges and authentication values: the kernel's
// generator, never the engine's tick-seeded Random32.

#include <cstddef>
#include <cstdint>
#include <functional>

// Fills `out` with n bytes; false when the generator failed.
using RandomBytes = std::function<bool(uint8_t* out, size_t n)>;

bool SystemRandomBytes(uint8_t* out, size_t n);
