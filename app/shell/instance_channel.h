#pragma once
// The hand-over from a second start to the running instance.

#include <cstdint>
#include <string>
#include <vector>

enum class HandOverKind : uint32_t { File = 1, Number = 2, Command = 100 };

struct HandOver {
  HandOverKind kind;
  std::string payload;
};

class InstanceServer {
 public:
  // 0, or negative: -1 another instance, -2 bind failure.
  int Listen();
  // For a QSocketNotifier.
  int FileDescriptor() const;
  // Call when readable; acknowledges each frame.
  std::vector<HandOver> ReadPending();
  void Close();

 private:
  int fd_ = -1;
};

// 0 delivered and acknowledged, <0 none running / failed.
int SendToRunningInstance(const HandOver& handOver);
