/*
 * Builds the file name of a voice message from a local date and time and the caller's number, and
 * reserves that file on disk. ReserveVoiceMessageFile walks forward one second at a time. For each
 * second it gets local time from the LogClock, builds the path through VoiceMessagePath and the
 * cleaned number part, and creates the file exclusively; the first free name wins.
 */
#include "data/voice_message_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Longer than any number the log keeps; a name stays well within limits.
constexpr size_t kNamePartMaxBytes = 40;
constexpr int kMaxLaterSeconds = 60;

bool KeptInNames(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '*' ||
         c == '#' || c == '-';
}

}  // namespace

std::string VoiceMessageNamePart(std::string_view number) {
  if (number.empty()) return kWithheldNamePart;
  std::string part;
  // The number is cut to 40 bytes before cleaning, so each byte of a multi-byte UTF-8 character
  // becomes its own "_".
  for (char c : number.substr(0, kNamePartMaxBytes)) part += KeptInNames(c) ? c : '_';
  return part;
}

std::string VoiceMessagePath(const std::string& folder, const CivilTime& when, std::string_view number) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d _ %02d-%02d-%02d _ ", when.year, when.month, when.day, when.hour,
                when.minute, when.second);
  return folder + "/" + stamp + VoiceMessageNamePart(number) + ".wav";
}

int64_t ReserveVoiceMessageFile(const std::string& folder, const LogClock& clock, uint32_t time,
                                std::string_view number, std::string* path) {
  for (int later = 0; later <= kMaxLaterSeconds; ++later) {
    const uint32_t second = time + static_cast<uint32_t>(later);
    CivilTime when;
    if (!clock.ToLocal(second, &when)) return -1;
    const std::string candidate = VoiceMessagePath(folder, when, number);
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      *path = candidate;
      return second;
    }
    // Only a taken name moves on to the next second; any other error, such as a missing folder,
    // stops at once.
    if (errno != EEXIST) return -1;
  }
  return -1;
}
