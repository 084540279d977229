/*
 * Converts the settings store between its in-memory form and its text file, and implements the key
 * and value lookups that both directions share. Formatting writes a leading comment, then for each
 * key a bracketed header with %HH escapes, followed by one "name = type:data" line per value.
 * Parsing reads the text line by line and tracks the current key by its index. Lines it cannot
 * read are skipped and counted. Key paths are normalised by dropping empty backslash components
 * and compared with SameStoreName, so Find, Exists, Create, DeleteTree and StoreKey::Set all
 * ignore ASCII case. Zero bytes are refused when reading quoted strings (\x00) and headers (%00),
 * which matches TextValue cutting a text at its first zero.
 */
#include "platform/settings_store_format.h"

#include <cstdio>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Returns 0 to 15 for a hex digit of either case and -1 for anything else; every caller refuses
// the input when the result is negative.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only ASCII letters fold, so bytes above 0x7F in a name must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Covers 0x00 to 0x1F and DEL only; bytes from 0x80 up count as printable and are written
// unescaped.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A name made only of these characters is written bare. Anything else, such as '=', blanks, '#',
// ';' or '[', forces quotes so the line parser cannot misread it.
bool IsBareNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// Always writes two uppercase digits, e.g. 0x7F gives "7F" and 0x09 gives "09".
void AppendHexByte(std::string* out, unsigned char byte) {
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0x0F]);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Carriage returns are stripped with the blanks so files with CRLF line ends parse; a carriage
// return inside a line stays.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

void SkipBlanks(std::string_view* s) {
  while (!s->empty() && IsBlank(s->front())) s->remove_prefix(1);
}

bool ConsumePrefix(std::string_view* s, std::string_view prefix) {
  // substr clamps to the string's end, so a string shorter than the prefix simply fails the
  // comparison.
  if (s->substr(0, prefix.size()) != prefix) return false;
  s->remove_prefix(prefix.size());
  return true;
}

// ---- quoted strings -------------------------------------------------------

void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out->append("\\\\"); break;
      case '"': out->append("\\\""); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        // Any remaining control byte becomes \xHH, e.g. 0x01 gives \x01, so a quoted string never
        // contains a raw line break.
        if (IsControl(c)) {
          out->append("\\x");
          AppendHexByte(out, c);
        } else {
          out->push_back(ch);
        }
    }
  }
  out->push_back('"');
}

// Reads a quoted string at the front of *s; a zero byte is refused because
// texts and names end at one.
bool ReadQuoted(std::string_view* s, std::string* out) {
  // On success *s is advanced past the closing quote. On failure *s is unchanged, but *out may
  // hold partial text.
  if (s->empty() || s->front() != '"') return false;
  out->clear();
  size_t i = 1;
  while (i < s->size()) {
    char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    if (c == '\0') return false;
    if (c != '\\') {
      out->push_back(c);
      ++i;
      continue;
    }
    // A backslash as the last character leaves the string unterminated.
    if (i + 1 >= s->size()) return false;
    char e = (*s)[i + 1];
    i += 2;
    switch (e) {
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'x': {
        if (i + 1 >= s->size()) return false;
        int hi = HexValue((*s)[i]);
        int lo = HexValue((*s)[i + 1]);
        // \x00 is refused for the same reason as a raw zero.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  // Running out of input before a closing quote fails, e.g. sz:"unterminated.
  return false;
}

// ---- section headers ------------------------------------------------------

bool NeedsPercent(unsigned char c) { return IsControl(c) || c == '%' || c == '[' || c == ']'; }

// Backslashes pass through unchanged because they separate components; '%' becomes %25 and '['
// becomes %5B.
std::string EscapeKeyPath(std::string_view path) {
  std::string out;
  for (char ch : path) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (NeedsPercent(c)) {
      out.push_back('%');
      AppendHexByte(&out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

bool UnescapeKeyPath(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A raw bracket inside the header text is refused, since the writer always escapes brackets.
    if (c == '[' || c == ']' || c == '\0') return false;
    if (c != '%') {
      out->push_back(c);
      continue;
    }
    // Needs two digits after '%': for "a%4" (size 3) i is 1, i+2 is 3, and the header is refused.
    if (i + 2 >= text.size()) return false;
    int hi = HexValue(text[i + 1]);
    int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// ---- value lines ----------------------------------------------------------

bool ReadName(std::string_view* s, std::string* name) {
  if (!s->empty() && s->front() == '"') return ReadQuoted(s, name);
  size_t n = 0;
  while (n < s->size() && !IsBlank((*s)[n]) && (*s)[n] != '=' && (*s)[n] != '"' && (*s)[n] != '\0') ++n;
  // A line starting with '=' has no name and fails; an empty name is always written quoted as "".
  if (n == 0) return false;
  name->assign(s->substr(0, n));
  s->remove_prefix(n);
  return true;
}

bool ReadNumberData(std::string_view s, uint32_t* number) {
  // Requires the 0x or 0X prefix and one to eight digits, so the value always fits 32 bits:
  // "0x123456789" has nine digits and is refused.
  if (!ConsumePrefix(&s, "0x") && !ConsumePrefix(&s, "0X")) return false;
  if (s.empty() || s.size() > 8) return false;
  uint32_t value = 0;
  for (char c : s) {
    int digit = HexValue(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  *number = value;
  return true;
}

bool ReadBinaryData(std::string_view s, std::string* bytes) {
  // An empty string yields zero bytes; an odd digit count, such as "ABC", is refused.
  if (s.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexValue(s[i]);
    int lo = HexValue(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// The type prefixes are case-sensitive. Only a text may be followed by blanks; number and binary
// data run to the end of the already trimmed line, so trailing text fails the digit checks.
bool ParseValueLine(std::string_view line, StoreValue* value) {
  if (!ReadName(&line, &value->name)) return false;
  SkipBlanks(&line);
  if (!ConsumePrefix(&line, "=")) return false;
  SkipBlanks(&line);
  if (ConsumePrefix(&line, "sz:")) {
    value->type = kStoreText;
    // The unused field is zeroed so that a parsed value compares equal to one built by TextValue.
    value->number = 0;
    if (!ReadQuoted(&line, &value->data)) return false;
    return Trim(line).empty();
  }
  if (ConsumePrefix(&line, "dword:")) {
    value->type = kStoreNumber;
    value->data.clear();
    return ReadNumberData(line, &value->number);
  }
  if (ConsumePrefix(&line, "binary:")) {
    value->type = kStoreBinary;
    value->number = 0;
    return ReadBinaryData(line, &value->data);
  }
  return false;
}

void AppendName(std::string* out, std::string_view name) {
  // An empty name is never bare, so it is written as "" and can be read back.
  bool bare = !name.empty();
  for (char c : name) bare = bare && IsBareNameChar(c);
  if (bare) {
    out->append(name);
  } else {
    AppendQuoted(out, name);
  }
}

void AppendValueLine(std::string* out, const StoreValue& value) {
  AppendName(out, value.name);
  out->append(" = ");
  if (value.type == kStoreText) {
    out->append("sz:");
    AppendQuoted(out, value.data);
  } else if (value.type == kStoreBinary) {
    out->append("binary:");
    for (char c : value.data) AppendHexByte(out, static_cast<unsigned char>(c));
  } else {
    char buf[24];
    // Always eight digits, e.g. 100 gives dword:0x00000064. The longest output is 17 characters
    // including the terminator, well within buf.
    std::snprintf(buf, sizeof(buf), "dword:0x%08X", static_cast<unsigned>(value.number));
    out->append(buf);
  }
  out->push_back('\n');
}

// A backslash must follow the parent, so "R\WindowsSizesX" is not below "R\WindowsSizes". The
// shared prefix compares without case.
bool IsBelow(std::string_view path, std::string_view parent) {
  return path.size() > parent.size() && path[parent.size()] == '\\' &&
         SameStoreName(path.substr(0, parent.size()), parent);
}

}  // namespace

size_t StoreValue::DataSize() const {
  switch (type) {
    // A text counts its terminating zero, so "abc" reports 4.
    case kStoreText: return data.size() + 1;
    case kStoreBinary: return data.size();
    default: return sizeof(uint32_t);
  }
}

StoreValue TextValue(std::string_view name, std::string_view text) {
  StoreValue v;
  v.name.assign(name);
  v.type = kStoreText;
  // A stored text ends at its first zero, as a C string does.
  v.data.assign(text.substr(0, text.find('\0')));
  return v;
}

StoreValue NumberValue(std::string_view name, uint32_t number) {
  StoreValue v;
  v.name.assign(name);
  v.type = kStoreNumber;
  v.number = number;
  return v;
}

StoreValue BinaryValue(std::string_view name, std::string_view bytes) {
  StoreValue v;
  v.name.assign(name);
  v.type = kStoreBinary;
  v.data.assign(bytes);
  return v;
}

bool SameStoreName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string NormalizeKeyPath(std::string_view path) {
  std::string out;
  size_t start = 0;
  // Using <= lets the last component, the one after the final backslash, be handled. Empty
  // components are skipped, so "\\" gives "".
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (!out.empty()) out.push_back('\\');
      out.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

const StoreValue* StoreKey::Find(std::string_view name) const {
  for (const StoreValue& v : values) {
    if (SameStoreName(v.name, name)) return &v;
  }
  return nullptr;
}

void StoreKey::Set(const StoreValue& value) {
  for (StoreValue& v : values) {
    if (SameStoreName(v.name, value.name)) {
      // The stored spelling of the name survives while the type, data and number come from the new
      // value: setting "a" over "A" keeps "A".
      std::string keptName = std::move(v.name);
      v = value;
      v.name = std::move(keptName);
      return;
    }
  }
  values.push_back(value);
}

const StoreKey* StoreContents::Find(std::string_view path) const {
  // The query is normalised once; stored paths are already normal because Create stores them that
  // way.
  std::string normal = NormalizeKeyPath(path);
  for (const StoreKey& k : keys) {
    if (SameStoreName(k.path, normal)) return &k;
  }
  return nullptr;
}

StoreKey* StoreContents::Find(std::string_view path) {
  // Delegates to the const overload so both overloads share one search.
  return const_cast<StoreKey*>(static_cast<const StoreContents*>(this)->Find(path));
}

bool StoreContents::Exists(std::string_view path) const {
  std::string normal = NormalizeKeyPath(path);
  for (const StoreKey& k : keys) {
    // An empty path counts as existing whenever at least one key exists; in a store with no keys
    // even the empty path is missing.
    if (SameStoreName(k.path, normal) || normal.empty() || IsBelow(k.path, normal)) return true;
  }
  return false;
}

StoreKey& StoreContents::Create(std::string_view path) {
  if (StoreKey* existing = Find(path)) return *existing;
  // push_back may reallocate keys, so references taken from earlier Find or Create calls must not
  // be used after this.
  keys.push_back(StoreKey{NormalizeKeyPath(path), {}});
  return keys.back();
}

int StoreContents::DeleteTree(std::string_view path) {
  std::string normal = NormalizeKeyPath(path);
  // Refusing the empty path keeps one call from emptying the whole store.
  if (normal.empty()) return -1;
  size_t before = keys.size();
  std::erase_if(keys, [&](const StoreKey& k) { return SameStoreName(k.path, normal) || IsBelow(k.path, normal); });
  // Returns -1 when no key matched.
  return keys.size() < before ? 0 : -1;
}

int ParseStoreText(std::string_view text, StoreContents* out) {
  out->keys.clear();
  int skipped = 0;
  // SIZE_MAX means there is no current key, either before the first header or after a broken one.
  size_t current = SIZE_MAX;  // index of the key the value lines belong to
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    // For a final line with no newline, pos becomes size+1 and the loop ends.
    pos = end + 1;
    // A value whose name starts with '#', ';' or '[' is written quoted, so its line starts with
    // '"' and is not taken for a comment or header.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string path;
      // Cleared before validation so that lines after a broken header are skipped instead of
      // joining the previous key.
      current = SIZE_MAX;
      if (line.size() < 2 || line.back() != ']' || !UnescapeKeyPath(line.substr(1, line.size() - 2), &path)) {
        ++skipped;
        continue;
      }
      StoreKey& key = out->Create(path);
      // A repeated header, even in another case, resolves to the same key, so its values merge
      // through Set.
      current = static_cast<size_t>(&key - out->keys.data());
      continue;
    }
    StoreValue value;
    if (current == SIZE_MAX || !ParseValueLine(line, &value)) {
      ++skipped;
      continue;
    }
    // A later line with the same name replaces the earlier value but keeps the first spelling.
    out->keys[current].Set(value);
  }
  return skipped;
}

std::string FormatStoreText(const StoreContents& contents) {
  // This leading line starts with ';', so parsing skips it.
  std::string out = "; Korvo settings. The program rewrites this file whole at every change.\n";
  for (const StoreKey& key : contents.keys) {
    out.append("\n[");
    out.append(EscapeKeyPath(key.path));
    out.append("]\n");
    for (const StoreValue& value : key.values) AppendValueLine(&out, value);
  }
  return out;
}
