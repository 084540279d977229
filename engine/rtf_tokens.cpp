/*
 * Shortens RTF text by replacing table tokens with two-byte codes, and restores it. CompressRtf
 * walks the text and asks LongestTokenAt, at each position, for the longest table entry starting
 * there. It writes the marker byte and that entry's index, or copies the character when nothing
 * matches. ExpandRtf turns marker and index pairs back into text through RtfToken. The round trip
 * is exact because each code expands to its token's literal text, and the input is cut at its
 * first zero byte, so the marker never appears as plain text.
 */
#include "engine/rtf_tokens.h"

#include <array>

namespace {

constexpr std::array<std::string_view, kRtfTokenCount> kTokens = {
    "{\\rtf1",   "\\ansicpg1252", "\\ansi",   "\\deflang1033", "\\deflang", "\\deff0",    "\\fonttbl",
    "\\f0",      "\\f1",          "\\f2",     "\\f3",          "\\f4",      "\\f5",       "\\f6",
    "\\f7",      "\\f8",          "\\f9",     "\\fnil",        "\\fcharset", "Tahoma;",   "Arial;",
    "Times New Roman;", "Courier New;", "\\viewkind", "\\colortbl", "\\red", "\\green", "\\blue",
    "\\uc1",     "\\pard",        "\\par ",   "\\par",         "\\fs",      "\\fs16",     "\\fs17",
    "\\fs18",    "\\fs20",        "\\fs22",   "\\fs24",        "\\fs28",    "\\b0",       "\\b",
    "\\i0",      "\\i",           "\\ulnone", "\\ul",          "\\tab",     "\\cf0",      "\\cf1",
    "\\cf2",     "\\cf3",         "\\cf4",    "\\cf5",         "\\cf6",     "\\cf7",      "\\cf8",
    "\\cf9",
};
// Fails the build if the list has fewer than kRtfTokenCount entries, because the unfilled slots
// would be empty views.
static_assert([] {
  for (std::string_view token : kTokens) {
    if (token.empty()) return false;
  }
  return true;
}(), "every index of the table has its token");

// Index of the longest token that starts `rest`, or -1.
int LongestTokenAt(std::string_view rest) {
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < kRtfTokenCount; ++i) {
    const std::string_view token = kTokens[static_cast<size_t>(i)];
    // The strict > keeps the earlier of two equally long matches. At "\fs20", "\fs" (index 32,
    // length 3) is found first and then "\fs20" (index 36, length 5) replaces it.
    if (token.size() > bestLength && rest.starts_with(token)) {
      best = i;
      bestLength = token.size();
    }
  }
  return best;
}

}  // namespace

std::string_view RtfToken(int index) {
  if (index < 0 || index >= kRtfTokenCount) return {};
  return kTokens[static_cast<size_t>(index)];
}

int CompressRtf(std::string_view text, std::string* out, size_t limit) {
  out->clear();
  const size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  size_t at = 0;
  while (at < text.size()) {
    const int token = LongestTokenAt(text.substr(at));
    const size_t grows = token >= 0 ? 2 : 1;
    // The check comes before writing, so a -1 result leaves `out` holding everything written
    // before the step that would overflow.
    if (out->size() + grows > limit) return -1;
    if (token >= 0) {
      out->push_back(static_cast<char>(kRtfTokenMarker));
      out->push_back(static_cast<char>(token));
      at += kTokens[static_cast<size_t>(token)].size();
    } else {
      out->push_back(text[at]);
      ++at;
    }
  }
  return static_cast<int>(out->size());
}

std::string ExpandRtf(const uint8_t* data, size_t length) {
  std::string text;
  if (data == nullptr) return text;
  for (size_t at = 0; at < length; ++at) {
    if (data[at] != kRtfTokenMarker) {
      text.push_back(static_cast<char>(data[at]));
      continue;
    }
    if (at + 1 >= length) break;  // a marker without its index
    ++at;
    // The index byte is 0..255. RtfToken gives an empty view for 57 and above, so such pairs
    // disappear.
    text += RtfToken(data[at]);
  }
  return text;
}
