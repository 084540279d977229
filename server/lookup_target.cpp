/*
 * Classifies a lookup text as a service, a name, a gateway number or a subscriber number, trying
 * these in a fixed order and normalising numbers on the way. Text that matches none stays kNone
 * with empty text.
 */
#include "server/lookup_target.h"

#include "engine/target_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsServiceName(const std::string& text) {
  // The data service name must match exactly; the directory service name matches in any case.
  return text == kDataServiceName || EqualsIgnoringCase(text, kDirectoryServiceName);
}

// "+" then digits, "*", "#" and "-", with at least one digit.
bool ParseGateway(const std::string& text, std::string* out) {
  std::string number = "+";
  bool anyDigit = false;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-') continue;
    if (!IsDigit(c) && c != '*' && c != '#') return false;
    anyDigit = anyDigit || IsDigit(c);
    number += c;
  }
  if (!anyDigit) return false;
  *out = number;
  return true;
}

// An optional "ko", then digits and "-" with at least one digit.
bool ParseSubscriberNumber(const std::string& text, std::string* out) {
  const size_t start = StartsWithIgnoringCase(text, "ko") ? 2 : 0;
  std::string digits;
  for (size_t i = start; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits += text[i];
    } else if (text[i] != '-') {
      return false;
    }
  }
  if (digits.empty()) return false;
  *out = digits;
  return true;
}

}  // namespace

LookupTarget ParseLookupTarget(const std::string& text, bool asName) {
  LookupTarget target;
  if (text.empty()) return target;
  if (IsServiceName(text)) return {TargetKind::kService, text};
  if (asName) return {TargetKind::kName, text};
  if (text[0] == '+') {
    // A failed "+" text is kNone, not a name, and its text stays empty because out is written only
    // on success.
    if (ParseGateway(text, &target.text)) target.kind = TargetKind::kGateway;
    return target;
  }
  if (ParseSubscriberNumber(text, &target.text)) {
    target.kind = TargetKind::kNumber;
    return target;
  }
  // "ko" alone fails as a number (no digits) but starts with a letter, so it becomes a name. "10
  // 02" fails both tests and is kNone.
  if (IsLetter(text[0])) return {TargetKind::kName, text};
  return target;
}
