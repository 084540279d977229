/*
 * Reads and writes language files, one entry per line: a key, blanks, then a text that ends at a
 * tab or at the end of the line. ParseLanguageFile drops a UTF-8 byte order mark and splits the
 * bytes into lines. It trims each line with LineContent, cuts it to kLanguageLineMax, keeps what
 * ParseLine accepts and counts lines, cut lines and entries. The writers escape texts with
 * EscapeLanguageText so that they read back unchanged. WriteEnglishLanguageFile emits comment
 * lines and then one line for each kBuiltinStrings entry.
 */
#include "skin/language_file.h"

#include "skin/string_table.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One line's entry, or false when the line holds none.
bool ParseLine(std::string_view line, LanguageEntry* entry) {
  // Empty lines and lines starting with ';' hold no entry, and a line starting with a blank has no
  // key.
  if (line.empty() || line[0] == ';') return false;
  std::size_t keyEnd = 0;
  while (keyEnd < line.size() && !IsBlank(line[keyEnd])) ++keyEnd;
  if (keyEnd == 0) return false;
  std::size_t textStart = keyEnd;
  while (textStart < line.size() && IsBlank(line[textStart])) ++textStart;
  // Anything after a tab is ignored, and a key followed only by blanks yields no entry.
  std::size_t textEnd = line.find('\t', textStart);
  if (textEnd == std::string_view::npos) textEnd = line.size();
  if (textEnd == textStart) return false;
  entry->key.assign(line.substr(0, keyEnd));
  entry->text = UnescapeLanguageText(line.substr(textStart, textEnd - textStart));
  return true;
}

// The meaningful part of a line: without its line break, and up to a raw
// zero byte (the file is read as C text; \0 is how a text holds one).
std::string_view LineContent(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t zero = line.find('\0');
  if (zero != std::string_view::npos) line = line.substr(0, zero);
  return line;
}

}  // namespace

std::string UnescapeLanguageText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // Only \", \n and \0 are escapes; any other backslash, including a trailing one, is kept as it
    // stands.
    if (c == '\\' && i + 1 < raw.size()) {
      char next = raw[i + 1];
      if (next == '"' || next == 'n' || next == '0') {
        text += next == '"' ? '"' : next == 'n' ? '\n' : '\0';
        ++i;
        continue;
      }
    }
    text += c;
  }
  return text;
}

std::vector<LanguageEntry> ParseLanguageFile(std::string_view bytes, LanguageParseStats* stats) {
  LanguageParseStats counts;
  std::vector<LanguageEntry> entries;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t newline = bytes.find('\n', pos);
    std::size_t next = newline == std::string_view::npos ? bytes.size() : newline + 1;
    std::string_view line = bytes.substr(pos, (newline == std::string_view::npos ? bytes.size() : newline) - pos);
    pos = next;
    ++counts.lines;
    line = LineContent(line);
    // The cut comes after trimming, so the limit counts only content bytes.
    if (line.size() > kLanguageLineMax) {
      line = line.substr(0, kLanguageLineMax);
      ++counts.linesCut;
    }
    LanguageEntry entry;
    if (ParseLine(line, &entry)) entries.push_back(std::move(entry));
  }
  counts.entries = static_cast<int>(entries.size());
  if (stats) *stats = counts;
  return entries;
}

int EscapeLanguageText(std::string_view text, std::string* out) {
  // A leading blank would be lost on reading, since reading skips blanks after the key, and an
  // empty text would parse as no entry.
  if (text.empty() || IsBlank(text[0])) return -1;
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (char c : text) {
    // A tab would end the text early, and a carriage return could be trimmed as part of a line
    // break.
    if (c == '\t' || c == '\r') return -1;
    if (c == '\n') escaped += "\\n";
    else if (c == '"') escaped += "\\\"";
    else if (c == '\0') escaped += "\\0";
    else escaped += c;
  }
  // A literal backslash can run into what follows it and read as an escape;
  // there is no escape for a backslash itself, so such a text is refused.
  if (UnescapeLanguageText(escaped) != text) return -1;
  *out = std::move(escaped);
  return 0;
}

int AppendLanguageLine(std::string_view key, std::string_view text, std::string* out) {
  std::string escaped;
  if (EscapeLanguageText(text, &escaped) < 0) return -1;
  // The key, one tab and the escaped text must fit within kLanguageLineMax, or the reader would
  // cut the line.
  if (key.size() + 1 + escaped.size() > kLanguageLineMax) return -1;
  out->append(key);
  out->push_back('\t');
  out->append(escaped);
  out->push_back('\n');
  return 0;
}

int WriteEnglishLanguageFile(std::string* out) {
  std::string file =
      "; Korvo language file: English\n"
      "; One entry per line: the key, blanks, the text; a tab ends the text.\n"
      "; In texts \\n is a line break, \\\" a double quote, \\0 a zero byte.\n";
  for (const BuiltinString& entry : kBuiltinStrings) {
    // Stops at the first built-in text that cannot be written, leaving out untouched.
    if (AppendLanguageLine(entry.key, entry.text, &file) < 0) return -1;
  }
  *out = std::move(file);
  return 0;
}
