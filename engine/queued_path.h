#pragma once
// Paths in the send queue. A queued path may hold a double backslash
// between the folder part and the part that travels as the file name
// ("/home/u/photos\\trip\a.jpg" is announced as "trip\a.jpg"), so that a
// folder sent with its sub-folders keeps them at the receiver. Without one
// the file's own name travels.

#include <cstdint>
#include <string>
#include <vector>

struct QueuedPath {
  std::string local;  // what to open here
  std::string name;   // what is announced, '\' between folders
};

QueuedPath SplitQueuedPath(const std::string& path);

// What the window announces when it starts a file call: the names joined
// with ':' (cut before a name that would pass 400 characters), the number of
// files and their total size. Files that cannot be read count 0 bytes.
struct FileCallSummary {
  std::string text;
  uint32_t files = 0;
  uint64_t bytes = 0;
};
constexpr size_t kMaxFileCallText = 400;

FileCallSummary SummarizeFileCall(const std::vector<std::string>& queuedPaths);
