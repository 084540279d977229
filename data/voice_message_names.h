#pragma once
// Where the voice message behind a call log entry lives: in the voice
// messages folder, named after the entry's local date and time and its
// number, "yyyy-mm-dd _ hh-mm-ss _ <number>.wav". The log viewer finds a
// message from its entry alone, so the answering machine, the messages
// fetched from the service and the viewer all build the name here.
//
// Every message gets a second of its own: when the name of the entry's
// second is taken (a second message from that caller within the second),
// the message and its entry move on to the next free second together, so
// each entry opens exactly its own file.
//
// The number comes from the other side: anything but digits, letters and
// "+", "*", "#", "-" becomes "_", so the name never leaves its folder; a
// withheld (empty) number gives a fixed part.

#include <cstdint>
#include <string>
#include <string_view>

#include "data/log_clock.h"

// The name part of a withheld number.
inline constexpr char kWithheldNamePart[] = "withheld";

// The number as a part of a file name (cleaned and cut, see above).
std::string VoiceMessageNamePart(std::string_view number);

// "<folder>/yyyy-mm-dd _ hh-mm-ss _ <part>.wav".
std::string VoiceMessagePath(const std::string& folder, const CivilTime& when, std::string_view number);

// Creates the message file of an entry of `time` and `number` (as the log
// keeps it), empty and exclusively: at the entry's own second, else at the
// first free second up to a minute later. Returns the second taken, with
// the path in *path; -1 when no file could be created.
int64_t ReserveVoiceMessageFile(const std::string& folder, const LogClock& clock, uint32_t time,
                                std::string_view number, std::string* path);
