/*
 * Chooses and claims the names of video message files. Reserve creates a file exclusively,
 * numbering the stem until a name is free, and both Reserve functions build the stem from the
 * stamp text and the cleaned sender's name. StoreReceivedMessage renames a received file onto such
 * a reserved name. FileMessageForLog instead keeps the number-free log name and moves to later
 * seconds, placing the file with a hard link or a copy that never replaces an existing file.
 */
#include "video/video_message_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/utf8_cut.h"

namespace {

constexpr size_t kSenderNameBytes = 20;
// Reserve tries the plain name and then " (2)" up to " (1000)".
constexpr int kMaxNumbered = 1000;
// FileMessageForLog tries the given second and up to 60 later ones, 61 names in all.
constexpr int kMaxLaterSeconds = 60;

bool CreateExclusive(const std::string& path) {
  // O_EXCL fails when the name exists, so of two callers wanting one name only the first gets it;
  // O_NOFOLLOW refuses a symbolic link in the last place.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string Reserve(const std::string& folder, const std::string& stem) {
  for (int n = 1; n <= kMaxNumbered; ++n) {
    const std::string path =
        folder + "/" + stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".avi";
    if (CreateExclusive(path)) return path;
    // Any failure other than an existing name, such as a missing folder, also fails with the next
    // number, so it ends the search at once.
    if (errno != EEXIST) return "";
  }
  return "";
}

bool RefusedInNames(unsigned char c) {
  // Control characters and DEL, then the folder separators and characters other systems refuse.
  if (c < 0x20 || c == 0x7F) return true;
  for (char refused : std::string_view("/\\:*?\"<>|")) {
    if (c == static_cast<unsigned char>(refused)) return true;
  }
  return false;
}

}  // namespace

LocalStamp LocalStampNow() { return LocalStampAt(std::time(nullptr)); }

LocalStamp LocalStampAt(int64_t time) {
  const std::time_t when = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&when, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::string StampText(const LocalStamp& w) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d _ %02d-%02d-%02d", w.year, w.month, w.day, w.hour, w.minute,
                w.second);
  return text;
}

std::string SafeSenderName(const std::string& name) {
  std::string clean;
  for (char c : name) clean += RefusedInNames(static_cast<unsigned char>(c)) ? '_' : c;
  // A leading dot would hide the file or, alone, name a folder.
  const size_t first = clean.find_first_not_of(". ");
  // "../../etc/passwd" becomes ".._.._etc_passwd" above and "_.._etc_passwd" here; a name of only
  // dots and spaces becomes empty.
  clean = first == std::string::npos ? std::string() : clean.substr(first);
  // The cut keeps whole UTF-8 characters only, so eleven two-byte characters become ten.
  clean = std::string(CutUtf8(clean, kSenderNameBytes));
  while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.')) clean.pop_back();
  return clean.empty() ? "unknown" : clean;
}

std::string ReserveSentMessagePath(const std::string& folder, const LocalStamp& when) {
  return Reserve(folder, StampText(when));
}

std::string ReserveReceivedMessagePath(const std::string& folder, const LocalStamp& when, const std::string& sender) {
  return Reserve(folder, StampText(when) + " _ " + SafeSenderName(sender));
}

std::string StoreReceivedMessage(const std::string& receivedPath, const std::string& folder, const LocalStamp& when,
                                 const std::string& sender) {
  const std::string target = ReserveReceivedMessagePath(folder, when, sender);
  if (target.empty()) return "";
  // The rename replaces the empty reserved file, so no other caller can take the name in between.
  if (std::rename(receivedPath.c_str(), target.c_str()) != 0) {
    // The placeholder is removed, so a failed move leaves no empty file behind.
    unlink(target.c_str());
    return "";
  }
  return target;
}

namespace {

// Places source at target, which must not exist yet: a hard link (then
// the source's name goes unless it is kept), or a copy where no link can be
// made. The target is never replaced.
bool PlaceAt(const std::string& source, const std::string& target, bool keepSource) {
  // A hard link fails when the target exists, so an existing file is never overwritten.
  if (link(source.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return false;
    std::error_code error;
    // Any other link failure falls back to a copy; copy_options::none also makes the copy fail
    // when the target exists.
    if (!std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, error)) return false;
  }
  // The source goes only once the target holds the message.
  if (!keepSource) unlink(source.c_str());
  return true;
}

}  // namespace

int64_t FileMessageForLog(const std::string& source, const std::string& folder, int64_t time,
                          const std::string& number, bool keepSource, std::string* filed) {
  const std::string part = number.empty() ? std::string() : " _ " + SafeSenderName(number);
  for (int later = 0; later <= kMaxLaterSeconds; ++later) {
    const std::string target = folder + "/" + StampText(LocalStampAt(time + later)) + part + ".avi";
    if (PlaceAt(source, target, keepSource)) {
      if (filed != nullptr) *filed = target;
      return time + later;
    }
    std::error_code error;
    // When the target is absent the failure was not a taken name, for example a missing source, so
    // later seconds would fail too; symlink_status counts even a dangling link as taken.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, error))) return -1;
  }
  return -1;
}
