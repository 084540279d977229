#pragma once
// Rich chat text as a small, bounded subset of RTF: paragraphs (alignment,
// direction) of runs (font face and size, bold, italic, underline, colour).
// Chat peers, language files and our own chat input all produce RTF; this
// reader understands only the control words those use and turns everything
// into plain runs, never into markup. Objects, pictures, fields and every
// other destination are skipped whole, so nothing of them reaches a window.
// The writer produces the same subset, in the spelling the token table of
// rtf_tokens.h compresses best.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Limits of what is read: a chat text is at most 500 bytes compressed, the
// language's templates a few hundred; anything far larger is refused.
inline constexpr size_t kRtfMaxBytes = 64 * 1024;
inline constexpr int kRtfMaxDepth = 32;
inline constexpr int kRtfMaxFonts = 32;
inline constexpr int kRtfMaxColors = 64;
inline constexpr int kRtfMaxFaceBytes = 31;
inline constexpr int kRtfMaxHalfPoints = 144;  // 72 points: no run may swamp the window

enum class RtfAlign : uint8_t { kLeft, kCenter, kRight, kJustify };

struct RtfCharFormat {
  std::string face;    // empty: the window's default face
  int halfPoints = 0;  // 0: the window's default size
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool hasColor = false;  // false: the window's text colour
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const RtfCharFormat&) const = default;
};

struct RtfRun {
  std::string text;  // UTF-8; '\n' is a line break inside the paragraph, '\t' a tab
  RtfCharFormat format;
};

struct RtfParagraph {
  RtfAlign align = RtfAlign::kLeft;
  bool rightToLeft = false;
  std::vector<RtfRun> runs;
};

struct RtfDocument {
  std::vector<RtfParagraph> paragraphs;
  // The text alone, paragraphs separated by '\n'.
  std::string PlainText() const;
};

// ReadRtf results.
enum RtfReadResult : int {
  kRtfRead = 0,
  kRtfNotRtf = -1,     // does not start with "{\rtf"
  kRtfTooLarge = -2,   // more than kRtfMaxBytes
  kRtfTooDeep = -3,    // groups nested deeper than kRtfMaxDepth
};

// Turns bytes of a code page other than 1252 and 65001 into UTF-8 (the
// language's templates may use its code page); without one such bytes
// become "?".
using RtfDecoder = std::function<std::string(std::string_view bytes, int codePage)>;

// Reads a document. On failure *out holds nothing.
int ReadRtf(std::string_view rtf, RtfDocument* out, const RtfDecoder& decoder = nullptr);

// Writes a document: code page 1252, characters outside it as \u.
std::string WriteRtf(const RtfDocument& document);

// Text to put into an RTF template as literal text (a name, say): the
// characters RTF treats as syntax are escaped and every character outside
// ASCII is written as \u, so the result is pure ASCII whatever code page the
// template declares.
std::string RtfEscape(std::string_view utf8);
