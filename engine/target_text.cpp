/*
 * Classifies what a user dials, in a fixed order of checks in ClassifyTarget: the direct-address
 * prefix, "+" gateway numbers, the two service names, subscriber numbers of 7 or 10 digits after
 * an optional "ko", and finally names starting with a letter. NormalizeTarget and NormalizeNumber
 * strip prefixes and punctuation from numbers, and IsNameTarget decides name-ness on its own. Case
 * folding here covers ASCII letters only.
 */
#include "engine/target_text.h"

#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasKoPrefix(const std::string& text) { return StartsWithIgnoringCase(text, "ko"); }

// The data service name must match exactly; the directory name matches in any case.
bool IsServiceName(const std::string& text) {
  return text == kDataServiceName || EqualsIgnoringCase(text, kDirectoryServiceName);
}

}  // namespace

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

int ClassifyTarget(const std::string& text) {
  // Anything after the prefix is accepted, so this check wins over all the others.
  if (StartsWithIgnoringCase(text, kDirectAddressPrefix)) return TARGET_ADDRESS;
  // "+" alone is a gateway target because the loop finds nothing to reject.
  if (!text.empty() && text[0] == '+') {
    for (size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      if (!IsDigit(c) && c != '*' && c != '#' && c != '-') return TARGET_NONE;
    }
    return TARGET_GATEWAY;
  }
  if (IsServiceName(text)) return TARGET_SERVICE;

  // For "ko123-4567" the count starts after "ko" and finds 7 digits, a subscriber number; for "ko"
  // alone start equals the size, so it is not a number.
  const size_t start = HasKoPrefix(text) ? 2 : 0;
  int digits = 0;
  bool onlyDigitsAndHyphens = start < text.size();
  for (size_t i = start; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] != '-') {
      onlyDigitsAndHyphens = false;
    }
  }
  if (onlyDigitsAndHyphens && (digits == 7 || digits == 10)) return TARGET_NUMBER;
  // Eight digits, for example, fall through to here and end as TARGET_NONE; "kobe" ends as a name.
  if (!text.empty() && IsLetter(text[0])) return TARGET_NAME;
  return TARGET_NONE;
}

int NormalizeTarget(std::string* text) {
  const int cls = ClassifyTarget(*text);
  // Only number-like classes are rewritten; names, services and addresses keep their text.
  if (cls == TARGET_NUMBER || cls == TARGET_GATEWAY) {
    std::string out;
    const size_t start = HasKoPrefix(*text) ? 2 : 0;
    for (size_t i = start; i < text->size(); ++i) {
      if ((*text)[i] != '-') out += (*text)[i];
    }
    *text = out;
  }
  return cls;
}

bool IsNameTarget(const std::string& text) {
  if ((!text.empty() && text[0] == '+') || IsServiceName(text)) return false;
  if (!HasKoPrefix(text)) return !text.empty() && IsLetter(text[0]);
  // "ko" alone counts as a name.
  if (text.size() == 2) return true;
  int digits = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    if (IsLetter(text[i])) return true;
    if (IsDigit(text[i])) ++digits;
  }
  // Without letters, "ko" followed by 7 or 10 digits is a number and anything else is a name.
  return !(digits == 7 || digits == 10);
}

std::string NormalizeNumber(const std::string& source) {
  std::string digits;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (IsDigit(c)) {
      digits += c;
    } else if (c == '+' || c == '-' || (i == 0 && (c == 'k' || c == 'K')) || (i == 1 && (c == 'o' || c == 'O'))) {
      continue;
    } else {
      return source;
    }
  }
  return digits;
}
