/*
 * Appends timestamped lines to the engine log file under the configured folder. Line formats
 * printf-style text, and Received and Sent pass datagrams through WantsPacket to Packet, which
 * writes them as hex. Every path ends in Append, which takes the mutex, opens the file, writes one
 * CR LF line and closes it. level_ is atomic and is read without the mutex.
 */
#include "engine/engine_log.h"

#include "platform/durable_file.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

void EngineLog::Configure(const std::string& folder, int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
  level_ = level;
}

std::string EngineLog::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_ + "/" + kFileName;
}

void EngineLog::Line(const char* format, ...) {
  if (!enabled()) return;
  char message[2048];
  va_list args;
  va_start(args, format);
  // Messages longer than 2047 bytes are silently truncated.
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  Append(message);
}

bool EngineLog::WantsPacket(const uint8_t* data, int length) const {
  if (level_ == 0) return false;
  if (level_ >= 3) return true;
  // At levels 1 and 2, only datagrams whose first byte is 0x80 or more are logged; empty datagrams
  // are skipped.
  return length > 0 && data[0] >= 0x80;
}

void EngineLog::Received(uint32_t tick, const sockaddr_in& from, const uint8_t* data, int length) {
  if (WantsPacket(data, length)) Packet("Received", tick, from, data, length);
}

void EngineLog::Sent(uint32_t tick, const sockaddr_in& to, const uint8_t* data, int length) {
  if (WantsPacket(data, length)) Packet("Send", tick, to, data, length);
}

void EngineLog::ReceiveError(uint32_t tick, const sockaddr_in& from) {
  if (level_ == 0) return;
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
  Line("%u %s:%d Error", tick, address, ntohs(from.sin_port));
}

void EngineLog::Packet(const char* verb, uint32_t tick, const sockaddr_in& peer, const uint8_t* data, int length) {
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
  char head[128];
  snprintf(head, sizeof head, "%u %s:%d %s %d bytes (", tick, address, ntohs(peer.sin_port), verb, length);
  std::string line = head;
  line.reserve(line.size() + static_cast<size_t>(length) * 3 + 2);
  static const char kHex[] = "0123456789abcdef";
  // Each byte becomes two lowercase hex digits followed by a comma, with ')' after the last. For
  // example, bytes 0x01 0xab give "01,ab)".
  for (int i = 0; i < length; ++i) {
    line += kHex[data[i] >> 4];
    line += kHex[data[i] & 15];
    line += (i + 1 == length) ? ')' : ',';
  }
  // With no bytes the loop never closes the parenthesis, so the line ends in "()".
  if (length <= 0) line += ')';
  Append(line);
}

void EngineLog::Append(const std::string& message) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  char stamp[64];
  // The stamp is day/month/year with milliseconds, taken before the lock, so the order of lines
  // may differ slightly from the order of their stamps.
  snprintf(stamp, sizeof stamp, "%d/%d/%d %d:%02d:%02d.%03d   ", local.tm_mday, local.tm_mon + 1,
           local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  std::string line = stamp;
  // Callers write their messages with a closing newline of their own; the
  // file's lines end in CR LF.
  size_t end = message.size();
  while (end > 0 && (message[end - 1] == '\n' || message[end - 1] == '\r')) --end;
  line.append(message, 0, end);
  line += "\r\n";

  // The lock covers reading folder_ and writing the file, so lines from different threads never
  // interleave and a concurrent Configure cannot change the path mid-write.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string file = folder_ + "/" + kFileName;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, line);  // a log line that cannot be written is lost, nothing more
  close(fd);
}
