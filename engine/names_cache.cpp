#include "engine/names_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "engine/target_text.h"
#include "platform/durable_file.h"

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

// Keeps the current file under the backup name: a hard link where the file
// system has them, else a copy of its text.
void KeepBackup(const std::string& path, const std::string& backup, bool found, const std::string& oldText) {
  unlink(backup.c_str());
  if (link(path.c_str(), backup.c_str()) == 0 || !found) return;
  ReplaceOptions options;
  options.tempPath = backup + ".new";
  ReplaceFileDurably(backup, oldText, options);  // a missing backup only costs the crash fallback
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
  const std::string oldText = ReadFile(&found);
  std::vector<Line> lines = ParseLines(oldText);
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
  ReplaceOptions options;
  options.tempPath = path() + ".new";
  options.beforeRename = [&] {
    KeepBackup(path(), backupPath(), found, oldText);
    return 0;
  };
  if (ReplaceFileDurably(path(), text, options) != kReplaceOk) return -1;
  return 0;
}
