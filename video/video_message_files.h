#pragma once
// Names of video message files. A recording is named after the local time
// its window was opened, a received message after the time it arrived and
// its sender. Two messages of the same second must not overwrite each other,
// so a name is reserved by creating the file exclusively, with " (2)",
// " (3)" ... added until one is free. A sender's name comes from the peer:
// it is cleaned so that it can only name a file inside the folder.
#include <cstdint>
#include <string>

struct LocalStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalStamp LocalStampNow();
// The local date and time of a moment (seconds since 1970), as the call log
// writes it.
LocalStamp LocalStampAt(int64_t time);

// "2026-12-16 _ 06-31-58"
std::string StampText(const LocalStamp& when);

// The sender's name as a part of a file name: no folder separators, control
// characters or characters other systems refuse in names, no leading dots or
// spaces, at most 20 bytes of whole UTF-8 characters; "unknown" when nothing
// is left.
std::string SafeSenderName(const std::string& name);

// Reserves "<folder>/<stamp>.avi" (or the first free numbered form) by
// creating it empty. The path, or "" when none could be created.
std::string ReserveSentMessagePath(const std::string& folder, const LocalStamp& when);
// The same for "<folder>/<stamp> _ <sender>.avi".
std::string ReserveReceivedMessagePath(const std::string& folder, const LocalStamp& when, const std::string& sender);

// Moves a received file into the folder under a reserved received-message
// name. The new path, or "" when it could not be moved (the file stays).
std::string StoreReceivedMessage(const std::string& receivedPath, const std::string& folder, const LocalStamp& when,
                                 const std::string& sender);

// Files a sent or received message where the log viewer finds it from its
// log entry: "<folder>/<stamp> _ <number>.avi" (without " _ <number>" for
// an empty number), the stamp being the local time of `time`. When that
// name is taken the next second is tried, up to a minute on, so two
// messages never share a name and each entry finds its own file. The
// number is cleaned like a sender's name. `keepSource`: the source stays
// (a hard link, or a copy where none can be made); else it is moved.
// Returns the time whose stamp the file got (and its path in *filed when
// not null), or -1 when it could not be filed (the source then stays where
// it was).
int64_t FileMessageForLog(const std::string& source, const std::string& folder, int64_t time,
                          const std::string& number, bool keepSource, std::string* filed = nullptr);
