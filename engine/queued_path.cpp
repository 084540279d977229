/*
 * Splits send-queue paths into the local file to open and the name to announce. It also sums a
 * batch of them into the text, file count and byte count that a file call announces.
 */
#include "engine/queued_path.h"

#include <sys/stat.h>

#include <algorithm>

QueuedPath SplitQueuedPath(const std::string& path) {
  QueuedPath out;
  // Only the first double backslash splits the path.
  const size_t split = path.find("\\\\");
  if (split == std::string::npos) {
    out.local = path;
    const size_t slash = path.find_last_of("/\\");
    out.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return out;
  }
  std::string relative = path.substr(split + 2);
  out.name = relative;
  std::replace(out.name.begin(), out.name.end(), '/', '\\');
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::string folder = path.substr(0, split);
  // A path that begins with the double backslash opens the relative part as it stands.
  out.local = folder.empty() ? relative : folder + "/" + relative;
  return out;
}

FileCallSummary SummarizeFileCall(const std::vector<std::string>& queuedPaths) {
  FileCallSummary summary;
  bool cut = false;
  for (const std::string& path : queuedPaths) {
    const QueuedPath queued = SplitQueuedPath(path);
    ++summary.files;
    struct stat info {};
    if (stat(queued.local.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      summary.bytes += static_cast<uint64_t>(info.st_size);
    }
    if (cut) continue;
    // A separator counts only after the first name. Once a name does not fit, later names are left
    // out even if they are shorter, but they still count in files and bytes.
    const size_t added = queued.name.size() + (summary.text.empty() ? 0 : 1);
    if (summary.text.size() + added > kMaxFileCallText) {
      cut = true;
      continue;
    }
    if (!summary.text.empty()) summary.text += ':';
    summary.text += queued.name;
  }
  return summary;
}
