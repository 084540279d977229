#pragma once
// What the video window of a call needs besides the decoder: the decoded
// picture as RGB, where the own picture sits inside the peer's (one
// quarter of it, chosen by the user) and the snapshot file of the peer's
// picture.
//
// A snapshot is written as a 24-bit BMP file into a folder of the user's,
// named after the local time and the peer. The peer chooses its own name
// and number, so they are cleaned to name a file inside the folder, and a
// snapshot never replaces a file: the name is taken by creating the file
// exclusively, with " (2)", " (3)" ... added until one is free.

#include <cstdint>
#include <string>
#include <vector>

#include "video/video_image.h"
#include "video/video_message_files.h"

enum class PipQuarter { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

// The own picture inside an area of that size: half its width and height,
// in the quarter asked for (odd sizes give the extra pixel to the peer's
// picture).
PictureRect PipPlace(int width, int height, PipQuarter quarter);
// The quarter a point of the area lies in (points outside count as the
// nearest quarter).
PipQuarter QuarterAt(int width, int height, int x, int y);

// A picture as packed 24-bit RGB (bytes red, green, blue; rows top-down).
void I420ToRgb(const VideoImage& picture, std::vector<uint8_t>* rgb);

// A 24-bit BMP file (rows bottom-up, blue-green-red, rows padded to four
// bytes) of a top-down RGB picture; empty for an empty picture.
std::vector<uint8_t> EncodeBmp24(const uint8_t* rgb, int width, int height);

// Writes the snapshot "<folder>/<stamp> _ <peer>.bmp" (or the first free
// numbered form), creating the folder when it is missing. The path
// written, or "" when nothing could be written (no partial file is left).
std::string WriteSnapshot(const std::string& folder, const LocalStamp& when, const std::string& peer,
                          const std::vector<uint8_t>& rgb, int width, int height);
