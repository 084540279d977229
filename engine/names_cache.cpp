#include "engine/names_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "engine/target_text.h"

namespace {

struct Line {
  std::string name;
  std::string number;
};

// Lines without a tab are left out; long lines are cut as the reader always did.
std::vector<Line> ParseLines(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > NamesCache::kMaxLine) line.resize(NamesCache::kMaxLine);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    lines.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return lines;
}

// Names and numbers come from the server: a tab or line break inside would
// forge extra lines.
std::string Clean(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void NamesCache::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

std::string NamesCache::path() const { return folder_ + "/" + kFileName; }
std::string NamesCache::backupPath() const { return folder_ + "/" + kBackupName; }

std::string NamesCache::ReadFile(bool* found) const {
  // A crash while the file was being replaced leaves only the backup.
  for (const std::string& candidate : {path(), backupPath()}) {
    FILE* f = std::fopen(candidate.c_str(), "rb");
    if (f == nullptr) continue;
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    std::fclose(f);
    *found = true;
    return text;
  }
  *found = false;
  return {};
}

int NamesCache::Lookup(std::string* text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  bool found = false;
  for (const Line& line : ParseLines(ReadFile(&found))) {
    if (!EqualsIgnoringCase(line.name, *text)) continue;
    *text = line.number.substr(0, kMaxNumber);
    return 1;
  }
  return 0;
}

int NamesCache::Store(const std::string& rawName, const std::string& rawNumber) {
  const std::string name = Clean(rawName), number = Clean(rawNumber);
  std::lock_guard<std::mutex> lock(mutex_);
  bool found = false;
  std::vector<Line> lines = ParseLines(ReadFile(&found));
  bool replaced = false;
  for (Line& line : lines) {
    if (!EqualsIgnoringCase(line.name, name)) continue;
    if (EqualsIgnoringCase(line.number, number) && !replaced) return 0;  // nothing to change
    line = {name, number};
    replaced = true;
  }
  if (!replaced) lines.push_back({name, number});

  std::string text;
  for (const Line& line : lines) text += line.name + "\t" + line.number + "\n";

  // The new file is complete on disk before it takes the name; the previous
  // file stays beside it as the backup.
  const std::string temporary = path() + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  close(fd);
  if (!written) {
    unlink(temporary.c_str());
    return -1;
  }
  unlink(backupPath().c_str());
  if (link(path().c_str(), backupPath().c_str()) != 0 && found) {
    // No hard links here (some file systems): keep a copy the slow way.
    FILE* b = std::fopen(backupPath().c_str(), "wb");
    if (b != nullptr) {
      bool ignored = false;
      const std::string old = ReadFile(&ignored);
      std::fwrite(old.data(), 1, old.size(), b);
      std::fclose(b);
    }
  }
  if (rename(temporary.c_str(), path().c_str()) != 0) {
    unlink(temporary.c_str());
    return -1;
  }
  return 0;
}
