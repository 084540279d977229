#pragma once
// LogEntry, its flags, and the lines of "Korvo.log":
//   "%02d/%02d/%04d %02d:%02d:%02d\t%x\t%s\t%d\t%s\r\n"
// date and time (local), flags in lower-case hexadecimal, number, duration,
// kName. Lines end with CR LF, as text mode wrote them.
//
// Numbers and names come from peers and from the user. A tab, CR or LF in
// them would split or end a line and let the text pose as further fields or
// whole entries, so every control character in a field is written as a space.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/log_clock.h"

// Flags of a log entry.
constexpr uint32_t kLogOutgoing = 0x1;          // else incoming
constexpr uint32_t kLogAnswered = 0x2;
constexpr uint32_t kLogHandlingMask = 0xF0;     // how an incoming event was handled:
constexpr uint32_t kLogAutoRefused = 0x20;
constexpr uint32_t kLogDeflected = 0x40;
constexpr uint32_t kLogAnsweringMachine = 0x60;
constexpr uint32_t kLogAutoAccepted = 0xA0;
constexpr uint32_t kLogTypeMask = 0x3F00;
constexpr int kLogTypeShift = 8;
constexpr uint32_t kLogFlagged = 0x10000;
constexpr uint32_t kLogSeen = 0x20000;          // an entry without it is new
constexpr int kLogCauseShift = 24;

// Event types (the bearer codes).
enum LogEventType : int {
  LOG_VOICE = 0,
  LOG_VIDEO = 1,
  LOG_CHAT = 2,
  LOG_SMS = 3,
  LOG_FILE = 4,
  LOG_VIDEOMSG = 6,
};

inline constexpr uint32_t LogTypeFlags(int type) {
  return (static_cast<uint32_t>(type) << kLogTypeShift) & kLogTypeMask;
}
inline constexpr int LogEntryType(uint32_t flags) { return static_cast<int>((flags & kLogTypeMask) >> kLogTypeShift); }
inline constexpr uint32_t LogCauseFlags(int cause) { return static_cast<uint32_t>(cause & 0xFF) << kLogCauseShift; }
inline constexpr int LogEntryCause(uint32_t flags) { return static_cast<int>(flags >> kLogCauseShift); }

constexpr size_t kLogNumberMax = 31;  // bytes
constexpr size_t kLogNameMax = 20;    // bytes

struct LogEntry {
  std::string number;     // the other party's, normalised; empty when withheld
  std::string kName;      // as known when the entry was made; may be empty
  uint32_t time = 0;      // start of the event, seconds since 1970
  int32_t duration = -1;  // seconds, -1 in progress or unknown; a short
                          // message's sequence number within its second
  uint32_t flags = 0;
  // Seconds `time` was moved on after the event started, so that the entry
  // shares the second of the file behind it (a voice message whose own
  // second was taken); the duration still counts from the start. Kept in
  // memory only.
  uint32_t movedBy = 0;
};

// One line of the log file as read back. The date and time are kept as read
// so that a rewritten line keeps them, and are parsed as well.
struct LogLine {
  std::string dateText;  // "dd/mm/yyyy"
  std::string timeText;  // "hh:mm:ss"
  CivilTime when;        // year, month and day read loosely; time of day
  uint32_t flags = 0;
  std::string number;
  int32_t duration = 0;
  std::string kName;
  bool hasName = false;  // the line had a fifth field
};

// A field text safe to write: control characters become spaces, and the
// text is cut to `maxBytes` without splitting a UTF-8 sequence (0 = no cut).
std::string SafeLogField(std::string_view text, size_t maxBytes);

// A subscriber number loses a "ko" prefix (any letter case) and its dashes;
// a "+" telephone number loses its dashes; anything else is left alone.
std::string NormalizeLogNumber(std::string_view number);

// The line written for an entry (fields are made safe; CR LF at the end).
std::string FormatLogEntryLine(const LogEntry& entry, const CivilTime& when);
// The line rewritten from fields as read: with its kName field when it had
// one, else "%s %s\t%x\t%s\t%d" without a trailing tab; CR LF at the end.
std::string FormatLogLine(const LogLine& line);
// Reads one line (without or with its line end). Needs at least four fields
// with a readable date, time, flags and duration. Returns 0 or -1.
int ParseLogLine(std::string_view line, LogLine* out);
// Loose date of a log line: day, month and year as decimal numbers, each
// followed by one separator character; a missing day or month counts as 1,
// a year below 100 means 20xx. False when no year can be read or the date is
// not in the calendar.
bool ReadLogDate(std::string_view text, int* year, int* month, int* day);
// Hexadecimal flags, at most 8 digits; false when none can be read.
bool ParseLogFlags(std::string_view text, uint32_t* flags);
