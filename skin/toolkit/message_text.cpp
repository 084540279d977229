/*
 * Splits a message-box text into its body and an optional link on the line after the first
 * newline, turns a bare mail address into a mailto address and decides which addresses may be
 * opened. Only addresses with http, https or mailto schemes pass IsOpenableAddress.
 */
#include "skin/toolkit/message_text.h"

#include <cctype>

#include "platform/utf8_cut.h"

namespace {

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Trailing line breaks, spaces and tabs are removed, but only spaces and tabs at the front.
std::string_view TrimLineEnds(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

MessageText SplitLinkLine(std::string_view text) {
  // The text is cut to kMessageTextMax before it is split.
  text = CutUtf8(text, kMessageTextMax);
  MessageText out;
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) {
    out.text = std::string(text);
    return out;
  }
  const std::string_view rest = text.substr(lf + 1);
  const bool isLink = rest.find('@') != std::string_view::npos || StartsWithNoCase(rest, "http://") ||
                      StartsWithNoCase(rest, "https://");
  if (!isLink) {
    out.text = std::string(text);
    return out;
  }
  std::size_t end = lf;
  if (end > 0 && text[end - 1] == '\r') --end;
  out.text = std::string(text.substr(0, end));
  out.link = std::string(TrimLineEnds(rest));
  return out;
}

std::string LinkAddress(std::string_view link) {
  if (link.find('@') != std::string_view::npos && link.find(':') == std::string_view::npos) {
    return "mailto:" + std::string(link);
  }
  return std::string(link);
}

bool IsOpenableAddress(std::string_view address) {
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters, DEL and spaces anywhere refuse the address.
    if (u < 0x20 || u == 0x7F || c == ' ') return false;
  }
  if (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) {
    const std::size_t schemeEnd = address.find("://") + 3;
    return address.size() > schemeEnd;
  }
  if (StartsWithNoCase(address, "mailto:")) {
    const std::string_view to = address.substr(7);
    const std::size_t at = to.find('@');
    // A mail address needs at least one character before '@' and one after it: "mailto:@x" and
    // "mailto:a@" are refused.
    return at != std::string_view::npos && at > 0 && at + 1 < to.size();
  }
  return false;
}
