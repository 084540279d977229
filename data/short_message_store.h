#pragma once
// Records of the short-message stores "SentSMS.txt" and "ReceivedSMS.txt":
//   "#Time=%02d/%02d/%04d %02d:%02d:%02d %d\r\n#Number=%s\r\n#Name=%s\r\n"
//   "#Codepage=%d\r\n#Text\r\n%s\r\n"
// A record is found again by its header (time, sequence number within the
// second, number); its text runs to the next "\r\n#Time=" or the end of file.
//
// The number and name come from peers: their control characters are written
// as spaces, so neither can end its line. The text may hold line breaks, so a
// text line that would read as a record start ("#Time=", or any run of '#'
// before "Time=") gets one more '#' in front; reading takes it off again.
// A header is only taken where a line starts, so nothing inside a text can
// pose as a record.

#include <string>
#include <string_view>

#include "data/log_clock.h"

struct ShortMessage {
  std::string number;
  std::string kName;
  std::string text;
  int codePage = 0;
};

std::string EscapeMessageText(std::string_view text);
std::string UnescapeMessageText(std::string_view text);

// "#Time=...\r\n#Number=...\r\n", the key by which a record is found. The
// number is made safe as the record writes it.
std::string ShortMessageHeader(const CivilTime& when, int sequence, std::string_view number);
// A whole record, fields made safe and the text escaped.
std::string FormatShortMessageRecord(const CivilTime& when, int sequence, std::string_view number,
                                     std::string_view kName, int codePage, std::string_view text);
// Finds the record whose header is `header` in a store's contents. Returns 0
// and the message, or -1 when there is none (or it has no text marker).
int FindShortMessageRecord(std::string_view store, std::string_view header, ShortMessage* out);
