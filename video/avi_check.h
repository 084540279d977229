#pragma once
// Whether a file is a video message this program can play: two streams, a
// VP31 video stream of 176 × 144 and a mono audio stream.
#include <cstdint>
#include <string>

class AviReader;

inline constexpr int kVideoMessageWidth = 176;
inline constexpr int kVideoMessageHeight = 144;

// The message's duration in ms (video length × scale × 1000 / rate, at most
// INT32_MAX), or 0 when the file is not a video message.
int64_t CheckVideoMessage(const std::string& path);
// The same test on an open reader.
int64_t CheckVideoMessage(const AviReader& reader);
