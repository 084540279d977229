/*
 * Writes and reads the records of a short-message store held as one string. ShortMessageHeader
 * builds the key that FindShortMessageRecord searches for, FormatShortMessageRecord adds the other
 * fields and the escaped text, and the finder splits the record again and unescapes the text. A
 * header counts only at a line start, and a record ends at the next CR LF followed by "#Time=".
 */
#include "data/short_message_store.h"

#include <cstdio>

#include "data/log_line.h"

namespace {

constexpr std::string_view kTimeKey = "#Time=";
// Includes the CR LF that ends the previous record, so that CR LF is never taken as part of the
// text.
constexpr std::string_view kRecordStart = "\r\n#Time=";
constexpr std::string_view kNumberKey = "#Number=";
constexpr std::string_view kNameKey = "#Name=";
constexpr std::string_view kCodePageKey = "\r\n#Codepage=";
constexpr std::string_view kTextKey = "#Text\r\n";
constexpr std::string_view kLineEnd = "\r\n";

// Length of the run of '#' at the start of `line` when "Time=" follows it,
// else 0.
size_t HashRunBeforeTime(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  if (n == 0 || line.substr(n, 5) != "Time=") return 0;
  return n;
}

bool IsLineStart(std::string_view text, size_t pos) {
  // A lone CR or LF counts as a line end, as does CR LF.
  return pos == 0 || text[pos - 1] == '\n' || text[pos - 1] == '\r';
}

int ReadCodePage(std::string_view text) {
  long long value = 0;
  bool negative = !text.empty() && text[0] == '-';
  // Reads digits up to the first other character; growth stops once the value reaches 1e9, so it
  // cannot overflow, and "99999999999999" is held at 2147483647.
  for (size_t i = negative ? 1 : 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 1000000000LL) value = value * 10 + (text[i] - '0');
  }
  if (value > 2147483647LL) value = 2147483647LL;
  return static_cast<int>(negative ? -value : value);
}

// Where the record that starts at `from` ends: the CR LF before the next
// record's "#Time=", or the end of the store.
size_t RecordEnd(std::string_view store, size_t from) {
  // An escaped text line starts "##Time=", which this search cannot match.
  size_t next = store.find(kRecordStart, from);
  return next == std::string_view::npos ? store.size() : next;
}

}  // namespace

std::string EscapeMessageText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    // Any run of '#' before "Time=" gets one more, so "#Time=" becomes "##Time=" and "##Time="
    // becomes "###Time="; unescaping removes one from runs of two or more, restoring both.
    if (IsLineStart(text, i) && HashRunBeforeTime(text.substr(i)) > 0) out.push_back('#');
    out.push_back(text[i]);
  }
  return out;
}

std::string UnescapeMessageText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLineStart(text, i) && HashRunBeforeTime(text.substr(i)) >= 2) continue;  // drop the added '#'
    out.push_back(text[i]);
  }
  return out;
}

std::string ShortMessageHeader(const CivilTime& when, int sequence, std::string_view number) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "#Time=%02d/%02d/%04d %02d:%02d:%02d %d\r\n", when.day, when.month, when.year,
                when.hour, when.minute, when.second, sequence);
  std::string header(stamp);
  header += kNumberKey;
  // The finder is given a header built here, so the number is made safe the same way on both sides
  // and still matches.
  header += SafeLogField(number, 0);
  header += kLineEnd;
  return header;
}

std::string FormatShortMessageRecord(const CivilTime& when, int sequence, std::string_view number,
                                     std::string_view kName, int codePage, std::string_view text) {
  std::string record = ShortMessageHeader(when, sequence, number);
  record += kNameKey;
  record += SafeLogField(kName, 0);
  record += kLineEnd;
  record += "#Codepage=" + std::to_string(codePage);
  record += kLineEnd;
  record += kTextKey;
  record += EscapeMessageText(text);
  record += kLineEnd;
  return record;
}

int FindShortMessageRecord(std::string_view store, std::string_view header, ShortMessage* out) {
  size_t numberAt = header.find(kNumberKey);
  // The header must start with "#Time=", contain "#Number=" and end in CR LF, because the number
  // is later cut out from between them.
  if (header.substr(0, kTimeKey.size()) != kTimeKey || numberAt == std::string_view::npos ||
      header.size() < numberAt + kNumberKey.size() + kLineEnd.size() ||
      header.substr(header.size() - kLineEnd.size()) != kLineEnd)
    return -1;
  size_t start = 0;
  // A match that is not at a line start lies inside a text; the search resumes one byte on.
  for (;; ++start) {
    start = store.find(header, start);
    if (start == std::string_view::npos) return -1;
    if (IsLineStart(store, start)) break;
  }
  size_t afterHeader = start + header.size();
  size_t end = RecordEnd(store, afterHeader);
  std::string_view record = store.substr(afterHeader, end - afterHeader);

  // The marker must start a line: a name may end in "#Text".
  size_t textKey = 0;
  // Searching only this record keeps the next record's marker from counting.
  for (;; ++textKey) {
    textKey = record.find(kTextKey, textKey);
    if (textKey == std::string_view::npos) return -1;
    if (IsLineStart(record, textKey)) break;
  }
  std::string_view fields = record.substr(0, textKey);
  std::string_view text = record.substr(textKey + kTextKey.size());
  // The last record of the store keeps its closing CR LF up to here.
  if (end == store.size() && text.size() >= kLineEnd.size() && text.substr(text.size() - kLineEnd.size()) == kLineEnd)
    text.remove_suffix(kLineEnd.size());

  ShortMessage message;
  message.number = std::string(header.substr(numberAt + kNumberKey.size()));
  message.number.resize(message.number.size() - kLineEnd.size());
  // The name is read only when its line comes first after the header; otherwise it stays empty.
  if (fields.substr(0, kNameKey.size()) == kNameKey) {
    std::string_view name = fields.substr(kNameKey.size());
    message.kName = std::string(name.substr(0, name.find(kLineEnd)));
  }
  // The code page line follows a line end; the header's own CR LF counts.
  std::string_view withHeaderEnd = store.substr(afterHeader - kLineEnd.size(), fields.size() + kLineEnd.size());
  size_t codePageAt = withHeaderEnd.find(kCodePageKey);
  if (codePageAt != std::string_view::npos) message.codePage = ReadCodePage(withHeaderEnd.substr(codePageAt + kCodePageKey.size()));
  message.text = UnescapeMessageText(text);
  *out = std::move(message);
  return 0;
}
