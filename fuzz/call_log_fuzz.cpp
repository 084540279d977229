// The call log store's readers and writers: Korvo.log lines, the day maps and
// the short-message stores. Besides surviving any input, text written by the
// store from outside fields must read back as exactly what was written, one
// line per entry and one record per message, whatever the fields hold.
//
// Input: a mode byte, then the bytes for that mode. Fields for the writers
// are split at 0x00 bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/day_map.h"
#include "data/log_line.h"
#include "data/short_message_store.h"

namespace {

#define CHECK(cond)                                                                  \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

std::vector<std::string> SplitFields(std::string_view data, size_t count) {
  std::vector<std::string> fields;
  while (fields.size() + 1 < count) {
    size_t zero = data.find('\0');
    if (zero == std::string_view::npos) break;
    fields.emplace_back(data.substr(0, zero));
    data.remove_prefix(zero + 1);
  }
  fields.emplace_back(data);
  fields.resize(count);
  return fields;
}

// Any text as log lines: reading, rebuilding maps, and rewriting a line as
// the viewer does must agree with reading it again.
void ReadLogText(std::string_view text) {
  DayMap withEntries, withNew;
  MarkDaysFromLogText(text, &withEntries, &withNew);
  for (int m = 0; m < kDayMapMonths; ++m) CHECK((withNew.MonthWord(m) & ~withEntries.MonthWord(m)) == 0);

  LogLine line;
  if (ParseLogLine(text, &line) != 0) return;
  std::string rewritten = FormatLogLine(line);
  CHECK(rewritten.find('\n') == rewritten.size() - 1);
  LogLine again;
  CHECK(ParseLogLine(rewritten, &again) == 0);
  CHECK(again.flags == line.flags && again.duration == line.duration && again.hasName == line.hasName);
  CHECK(FormatLogLine(again) == rewritten);
}

// Outside fields written as an entry's line stay one line with their fields.
void WriteEntryLine(std::string_view data) {
  std::vector<std::string> fields = SplitFields(data, 3);
  LogEntry entry;
  entry.number = fields[0];
  entry.kName = fields[1];
  uint32_t bits = 0;
  for (size_t i = 0; i < fields[2].size() && i < 8; ++i) bits = (bits << 8) | static_cast<uint8_t>(fields[2][i]);
  entry.flags = bits;
  entry.duration = static_cast<int32_t>(bits * 2654435761u);
  std::string line = FormatLogEntryLine(entry, CivilTime{2024, 3, 5, 14, 7, 9});
  CHECK(line.find('\n') == line.size() - 1);
  LogLine parsed;
  CHECK(ParseLogLine(line, &parsed) == 0);
  CHECK(parsed.number == SafeLogField(entry.number, 0));
  CHECK(parsed.kName == SafeLogField(entry.kName, 0));
  CHECK(parsed.flags == entry.flags && parsed.duration == entry.duration && parsed.hasName);
  std::string cut = SafeLogField(entry.number, kLogNumberMax);
  CHECK(cut.size() <= kLogNumberMax && std::string_view(parsed.number).substr(0, cut.size()) == cut);
}

void ReadDayMap(std::string_view data) {
  DayMap map;
  if (!map.Parse(data)) return;
  std::string image = map.Serialize();
  CHECK(image == data.substr(0, kDayMapFileBytes));
}

// Any store contents, searched with a header taken from the input.
void ReadStore(std::string_view data) {
  std::vector<std::string> fields = SplitFields(data, 2);
  int sequence = fields[0].empty() ? 0 : static_cast<uint8_t>(fields[0][0]);
  std::string number = fields[0].size() > 1 ? fields[0].substr(1) : std::string();
  ShortMessage message;
  if (FindShortMessageRecord(fields[1], ShortMessageHeader(CivilTime{2024, 3, 5, 14, 7, 9}, sequence, number),
                             &message) == 0)
    CHECK(message.text.size() <= fields[1].size());
}

// Records written from outside fields are each found again, intact, however
// their texts try to pose as records.
void WriteStore(std::string_view data) {
  std::vector<std::string> fields = SplitFields(data, 9);
  const CivilTime when{2024, 3, 5, 14, 7, 9};
  std::string store;
  for (int i = 0; i < 3; ++i) {
    store += FormatShortMessageRecord(when, i, fields[i * 3], fields[i * 3 + 1], i * 1000, fields[i * 3 + 2]);
  }
  CHECK(UnescapeMessageText(EscapeMessageText(fields[2])) == fields[2]);
  for (int i = 0; i < 3; ++i) {
    ShortMessage message;
    CHECK(FindShortMessageRecord(store, ShortMessageHeader(when, i, fields[i * 3]), &message) == 0);
    CHECK(message.number == SafeLogField(fields[i * 3], 0));
    CHECK(message.kName == SafeLogField(fields[i * 3 + 1], 0));
    CHECK(message.codePage == i * 1000);
    CHECK(message.text == fields[i * 3 + 2]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: ReadLogText(input); break;
    case 1: WriteEntryLine(input); break;
    case 2: ReadDayMap(input); break;
    case 3: ReadStore(input); break;
    default: WriteStore(input); break;
  }
  return 0;
}
