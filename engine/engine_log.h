#pragma once
// The engine log ("Kor-vo.log") and the packet log written through it. The
// file is opened, appended and closed for every line so that it can be read
// (or deleted) while the program runs. Nothing is written at level 0.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class EngineLog {
 public:
  static constexpr const char* kFileName = "Kor-vo.log";

  // Level is the setting LogPackets: 0 off, 1-2 the log and signalling
  // datagrams, 3 and more every datagram.
  void Configure(const std::string& folder, int level);
  int level() const { return level_; }
  bool enabled() const { return level_ != 0; }
  std::string path() const;

  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Received(uint32_t tick, const sockaddr_in& from, const uint8_t* data, int length);
  void ReceiveError(uint32_t tick, const sockaddr_in& from);
  void Sent(uint32_t tick, const sockaddr_in& to, const uint8_t* data, int length);

 private:
  bool WantsPacket(const uint8_t* data, int length) const;
  void Packet(const char* verb, uint32_t tick, const sockaddr_in& peer, const uint8_t* data, int length);
  void Append(const std::string& message);

  mutable std::mutex mutex_;
  std::string folder_;
  std::atomic<int> level_{0};
};
