#pragma once
// Rich chat text travels as RTF shortened with a fixed token table: a token
// is written as the byte 0x00 followed by its index. Plain text never holds
// a zero byte, so the marker cannot be confused with a character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kRtfTokenCount = 57;
constexpr uint8_t kRtfTokenMarker = 0x00;

// The token of an index, or an empty view for an index outside the table.
std::string_view RtfToken(int index);

// Replaces, at each position, the longest token that matches there (of two
// equally long ones the earlier) by the marker and its index, and copies
// every other character. The text ends at its first zero byte, as a window
// text does. Returns the compressed length, or -1 (leaving `out` cut short)
// when it would exceed `limit` bytes.
int CompressRtf(std::string_view text, std::string* out, size_t limit);

// Turns compressed bytes from a peer back into text. A marker followed by an
// index becomes that token, or nothing when the index is outside the table;
// a marker that is the last byte is dropped. Every other byte is copied.
// Reads nothing beyond data[length - 1].
std::string ExpandRtf(const uint8_t* data, size_t length);
