#include "app/shell/autostart_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace {

// A value for an Exec line: always quoted, with the characters the desktop
// entry format reserves inside quotes escaped, and "%" doubled so that it is
// not read as a field code. The file format escapes the backslashes once
// more when the line is read as a string value.
std::string QuotedExecArgument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$') {
      out += "\\\\";  // the quoting's backslash, itself escaped for the file
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool Usable(const std::string& programPath) {
  if (programPath.empty() || programPath.front() != '/') return false;
  for (char c : programPath) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;  // a line break would start a new key
  }
  return true;
}

int WriteWhole(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    written += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::string AutostartEntryPath() { return ConfigHomeDir() + "/autostart/korvo.desktop"; }

bool AutostartEnabled() {
  struct stat info;
  return lstat(AutostartEntryPath().c_str(), &info) == 0;
}

std::string AutostartEntryText(const std::string& programPath) {
  if (!Usable(programPath)) return {};
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Korvo\n"
         "Comment=Internet telephone\n"
         "Exec=" + QuotedExecArgument(programPath) + " /min\n"
         "Icon=korvo\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

int CreateAutostartEntry(const std::string& programPath) {
  const std::string text = AutostartEntryText(programPath);
  if (text.empty()) return -1;
  if (AutostartEnabled()) return 0;
  const std::string path = AutostartEntryPath();
  if (MakeDirs(path.substr(0, path.find_last_of('/')), 0700) != 0) return -1;
  // Written beside its final name and moved into place, so a session that
  // starts meanwhile never reads half an entry.
  std::string partial = path + ".XXXXXX";
  const int fd = mkstemp(partial.data());
  if (fd < 0) return -1;
  const bool written = WriteWhole(fd, text) == 0 && fchmod(fd, 0644) == 0;
  if (close(fd) != 0 || !written || rename(partial.c_str(), path.c_str()) != 0) {
    unlink(partial.c_str());
    return -1;
  }
  return 0;
}

int RemoveAutostartEntry() {
  if (unlink(AutostartEntryPath().c_str()) == 0 || errno == ENOENT) return 0;
  return -1;
}
