/*
 * Text rules for contact numbers and names. Comparison ignores ASCII case, and cutting keeps UTF-8
 * characters whole. Number normalisation is the call log's NormalizeLogNumber, so contacts and log
 * lines agree on what a number is. Formatting and comparing build on that normalised form. Prefix
 * stripping and presence parsing share the case-blind "ko" test.
 */
#include "data/contact_text.h"

#include "data/log_line.h"
#include "platform/utf8_cut.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool HasKoPrefix(std::string_view text) {
  return text.size() >= 2 && Lower(text[0]) == 'k' && Lower(text[1]) == 'o';
}

}  // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool HasControlCharacters(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return true;
  }
  return false;
}

std::string CutContactText(std::string_view text, size_t maxBytes) { return std::string(CutUtf8(text, maxBytes)); }

std::string NormalizeContactNumber(std::string_view number) { return NormalizeLogNumber(number); }

bool SameContactNumber(std::string_view a, std::string_view b) {
  const std::string x = NormalizeContactNumber(a), y = NormalizeContactNumber(b);
  // Checking x alone is enough: if only y is empty, the sizes differ and the comparison fails.
  return !x.empty() && SameTextIgnoringCase(x, y);
}

std::string FormatContactNumber(std::string_view number) {
  const std::string normal = NormalizeContactNumber(number);
  if (normal.empty() || normal[0] == '+') return std::string(number);
  for (char c : normal) {
    if (!IsDigit(c)) return std::string(number);
  }
  // Only all-digit forms of 7 or 10 characters get dashes, inserted before indexes 3 and 6. For
  // example, "Ko2715550101" becomes "271-555-0101".
  if (normal.size() != 7 && normal.size() != 10) return std::string(number);
  std::string out;
  for (size_t i = 0; i < normal.size(); ++i) {
    if (i == 3 || i == 6) out += '-';
    out += normal[i];
  }
  return out;
}

std::string WithoutKoPrefix(std::string_view number) {
  return std::string(HasKoPrefix(number) ? number.substr(2) : number);
}

std::string CompleteMobileNumber(std::string_view number, std::string_view callingCode) {
  if (number.empty() || number[0] == '+' || callingCode.empty()) return std::string(number);
  // A leading zero is dropped unless the code is "+39". For example, "0712345" with "+44" gives
  // "+44712345", and with "+39" it gives "+390712345".
  if (number[0] == '0' && callingCode != "+39") number.remove_prefix(1);
  return std::string(callingCode) + std::string(number);
}

bool ParsePresenceNumber(std::string_view text, uint32_t ownPrefix, uint32_t* prefix, uint32_t* local) {
  if (HasKoPrefix(text)) text.remove_prefix(2);
  std::string digits;
  for (char c : text) {
    if (c == '-') continue;
    if (!IsDigit(c)) return false;
    // The check runs before appending, so at most 15 digits are kept and a sixteenth refuses the
    // text.
    if (digits.size() == 15) return false;
    digits += c;
  }
  // "271-555-0101" gives prefix 271 and local 5550101. Either accepted length leaves at most seven
  // digits for local, so stoul stays within uint32_t.
  if (digits.size() == 10) {
    *prefix = static_cast<uint32_t>(std::stoul(digits.substr(0, 3)));
    *local = static_cast<uint32_t>(std::stoul(digits.substr(3)));
    return true;
  }
  if (digits.size() == 7) {
    *prefix = ownPrefix;
    *local = static_cast<uint32_t>(std::stoul(digits));
    return true;
  }
  return false;
}
