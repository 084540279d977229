/*
 * Runs one request of the directory protocol. The caller's clear frame is copied, padded and
 * enciphered after its length field, then sent over a fresh TCP connection. The reply's clear
 * length is read before its padded body, which is then deciphered and parsed. Every wait goes
 * through WaitFor with one ImsDeadline per request, so connect, sends and receives share a single
 * budget and no wait exceeds the step timeout. The socket stays non-blocking after Connect, which
 * is why the send and receive loops retry on EAGAIN.
 */
#include "engine/request_transport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/blowfish_cipher.h"

namespace {

void Log(const ImsRequestOptions& options, const std::string& line) {
  if (options.log) options.log(line);
}

// Waits until fd is ready for `events`; false on timeout or error.
bool WaitFor(int fd, short events, const ImsDeadline& deadline) {
  // NextWaitMs is asked again on every pass, so a poll cut short by a signal resumes with only
  // what is left of the deadline.
  for (;;) {
    const int waitMs = deadline.NextWaitMs();
    if (waitMs <= 0) return false;
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, waitMs);
    if (rc < 0 && errno == EINTR) continue;
    // POLLHUP and POLLERR count as ready, so the following recv or send meets the error itself
    // rather than waiting out the deadline.
    return rc > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

// A non-blocking connect bounded by the deadline, so an unreachable server
// cannot hold the search thread for the system's connect timeout.
int Connect(int fd, const sockaddr_in& server, const ImsDeadline& deadline) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  // An immediate success returns 0 at once. EINPROGRESS ends with the socket writable, and a
  // refused connect also makes it writable, so SO_ERROR is read to tell the two apart.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    if (errno != EINPROGRESS) return -1;
    if (!WaitFor(fd, POLLOUT, deadline)) return -1;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return -1;
  }
  return 0;
}

std::string AddressText(const sockaddr_in& a) {
  // "?" stays if inet_ntop fails, so the log line still names the port.
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

bool CryptPadded(uint8_t* data, size_t n, const ImsKey& key, bool encipher) {
  // A length that is not whole blocks is refused before any byte is changed.
  if (n % kBlowfishBlock != 0) return false;
  // The key schedule is built once per request, before anything is sent.
  BlowfishCipher cipher(key.data(), key.size());
  return encipher ? cipher.Encipher(data, n) : cipher.Decipher(data, n);
}

}  // namespace

ImsDeadline MakeImsDeadline(uint32_t overallMs, uint32_t stepMs) {
  return ImsDeadline{ImsClock::now() + std::chrono::milliseconds(overallMs), stepMs};
}

int ImsDeadline::NextWaitMs() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - ImsClock::now()).count();
  // With 60000 ms overall and a 30000 ms step, the first wait may take 30000; with 200 ms left it
  // takes 200; past the end it is 0, which WaitFor treats as a timeout.
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left, stepMs));
}

uint32_t ImsLengthOf(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int ImsReceiveExactly(int fd, uint8_t* out, size_t n, const ImsDeadline& deadline) {
  size_t have = 0;
  while (have < n) {
    if (!WaitFor(fd, POLLIN, deadline)) return -1;
    const ssize_t got = recv(fd, out + have, n - have, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // got == 0 means the peer closed before n bytes arrived, and fails like an error.
    if (got <= 0) return -1;
    have += static_cast<size_t>(got);
  }
  return 0;
}

int ImsSendAll(int fd, const uint8_t* data, size_t n, const ImsDeadline& deadline) {
  size_t sent = 0;
  while (sent < n) {
    if (!WaitFor(fd, POLLOUT, deadline)) return -1;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal that would end
    // the process.
    const ssize_t put = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
    if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (put <= 0) return -1;
    sent += static_cast<size_t>(put);
  }
  return 0;
}

bool EncipherImsFrame(std::vector<uint8_t>* frame, const ImsKey& key) {
  if (frame->size() < kImsLengthField) return false;
  // The length field stays in clear because the peer must read it before it can decipher anything.
  return CryptPadded(frame->data() + kImsLengthField, frame->size() - kImsLengthField, key, true);
}

bool DecipherImsBody(std::vector<uint8_t>* padded, const ImsKey& key) {
  return CryptPadded(padded->data(), padded->size(), key, false);
}

int ImsRequest(const sockaddr_in& server, const std::vector<uint8_t>& frame, const ImsRequestOptions& options,
               ImsReply* record, const ImsRowHandler& onRow, int* parseResult) {
  if (frame.size() < kImsLengthField + 1) return kImsFailed;
  // The copy is as long as the padded body needs, whatever the caller's
  // buffer holds: missing padding is zeros, extra bytes are not sent.
  const uint32_t length = ImsLengthOf(frame.data());
  // The announced length must be 1 to kMaxImsRequestLength and fit in the caller's buffer. A body
  // of 37 gives out of 4 + 40 zeroed bytes, 41 of them copied. All checks come before the socket,
  // so a bad frame opens no connection.
  if (length == 0 || length > kMaxImsRequestLength || length > frame.size() - kImsLengthField) return kImsFailed;
  std::vector<uint8_t> out(kImsLengthField + PaddedImsLength(length), 0);
  std::memcpy(out.data(), frame.data(), kImsLengthField + length);
  if (!EncipherImsFrame(&out, options.key)) return kImsFailed;

  const ImsDeadline deadline = MakeImsDeadline(options.overallTimeoutMs, options.stepTimeoutMs);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kImsFailed;
  if (Connect(fd, server, deadline) != 0) {
    Log(options, "REZOVUZ: Error connecting to " + AddressText(server));
    close(fd);
    return kImsNoConnection;
  }
  // Each failure after connecting logs once and closes the socket. The record stays untouched
  // because parsing waits for the full reply.
  auto fail = [&](const char* message) {
    Log(options, message);
    close(fd);
    return kImsFailed;
  };
  if (ImsSendAll(fd, out.data(), out.size(), deadline) != 0) return fail("REZOVUZ: Error sending packet");
  uint8_t field[kImsLengthField];
  if (ImsReceiveExactly(fd, field, sizeof field, deadline) != 0) return fail("REZOVUZ: Error receiving length");
  const uint32_t replyLength = ImsLengthOf(field);
  // The length is refused before any buffer for it is allocated. A zero length passes and parses
  // as an empty body.
  if (replyLength > options.maxReplyLength || replyLength > kMaxImsReplyLength) {
    return fail("REZOVUZ: Illegal packet length (>5000000), closing connection");
  }
  // The body arrives padded to 8, so the padded size is read, but only replyLength bytes are
  // parsed below.
  std::vector<uint8_t> reply(PaddedImsLength(replyLength));
  if (ImsReceiveExactly(fd, reply.data(), reply.size(), deadline) != 0) {
    return fail("REZOVUZ: Error receiving data");
  }
  close(fd);
  if (!DecipherImsBody(&reply, options.key)) return kImsFailed;
  const int parsed = ParseImsReply(reply.data(), replyLength, record, onRow, options.maxRows);
  if (parseResult != nullptr) *parseResult = parsed;
  // A malformed body still returns kImsOk; only *parseResult tells.
  return kImsOk;
}
