/*
 * Runs a first logon over UDP on a socket and thread of its own. Start copies and trims the
 * request, clears the shared outcome and launches Loop. Loop sends a MSG_LOGON to every resolved
 * server each kRoundMs and stops after kTimeoutMs. It hands logon and register replies to
 * HandleReply, which either finishes with a result, answers a challenge, or resends the logon to a
 * named endpoint. Callers read the outcome under mutex_, and Finish keeps only the first result.
 * Cancel joins the thread before it closes the socket.
 */
#include "engine/first_logon.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "engine/messages.h"
#include "engine/server_address.h"
#include "platform/sync.h"
#include "platform/thread_start.h"

namespace {
constexpr int kPauseBetweenServersMs = 30;
// Longest own number taken from a reply; a longer text keeps only its first 16 characters.
constexpr size_t kMaxOwnNumber = 16;
}  // namespace

bool FirstLogon::Start(const LogonRequest& request) {
  // Ends any earlier exchange first, joining its thread and closing its socket, so one object
  // never runs two loops.
  Cancel();
  if (request.userName.empty() || request.password.empty()) return false;
  request_ = request;
  // Both fields are cut to kMaxField, so a 150-character name goes out as its first 100.
  request_.userName.resize(std::min(request_.userName.size(), kMaxField));
  request_.password.resize(std::min(request_.password.size(), kMaxField));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = LogonOutcome{};
    // A known own number is seeded here, so the first round already carries it as IE_USER.
    outcome_.ownNumber = request_.ownNumber;
  }
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return false;
  Endpoint any = MakeEndpoint(INADDR_ANY, 0);
  if (bind(socket_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    close(socket_);
    socket_ = -1;
    return false;
  }
  stop_ = false;
  thread_ = StartThread([this] { Loop(); });
  return true;
}

void FirstLogon::Cancel() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

LogonOutcome FirstLogon::outcome() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcome_;
}

LogonOutcome FirstLogon::Run(const LogonRequest& request) {
  if (!Start(request)) {
    LogonOutcome failed;
    failed.result = LOGON_SERVERERROR;
    return failed;
  }
  // Waits for Loop to end by a result or the timeout; Cancel then only closes the socket.
  if (thread_.joinable()) thread_.join();
  Cancel();
  return outcome();
}

void FirstLogon::Finish(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (outcome_.result == LOGON_PENDING) outcome_.result = result;
  stop_ = true;
}

void FirstLogon::SendLogon(const Endpoint& to, const uint8_t* auth) {
  SignalMessage logon;
  logon.BeginMessage(kLogonMessageCapacity, MSG_LOGON);
  logon.AddText(IE_NAME, request_.userName.c_str());
  std::string own;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    own = outcome_.ownNumber;
  }
  if (!own.empty()) logon.AddText(IE_USER, own.c_str());
  if (auth != nullptr) logon.AddBytes(IE_AUTH, auth, kAesBlock);
  sendto(socket_, logon.data, logon.MessageLength(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void FirstLogon::SendRound() {
  for (const Endpoint& server : ResolveServerList(request_.servers)) {
    if (stop_) return;
    SendLogon(server, nullptr);
    SleepMs(kPauseBetweenServersMs);
  }
}

void FirstLogon::Loop() {
  const uint32_t start = clock_.Now();
  uint32_t nextRound = start;
  std::vector<uint8_t> buffer(kReceiveBufferSize);
  while (!stop_) {
    const uint32_t now = clock_.Now();
    if (TickReached(now, start + kTimeoutMs)) {
      Finish(LOGON_TIMEOUT);
      break;
    }
    if (TickReached(now, nextRound)) {
      SendRound();
      // Rounds step from the start, not from now: at start, start+1000 and so on, five of them
      // before the 5000 ms timeout.
      nextRound += kRoundMs;
    }
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    Endpoint from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes recvfrom report the full datagram length, so an oversized reply shows as n
    // above kMessageBufferSize and is dropped.
    const ssize_t n = recvfrom(socket_, buffer.data(), kMessageBufferSize, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n <= 0 || n > static_cast<ssize_t>(kMessageBufferSize)) continue;
    if (buffer[0] != MSG_LOGONREPLY && buffer[0] != MSG_REGISTERREPLY) continue;
    HandleReply(buffer.data(), static_cast<int>(n), from);
  }
}

void FirstLogon::HandleReply(uint8_t* data, int length, const Endpoint& from) {
  ParsedMessage reply;
  ParseMessage(data, static_cast<uint32_t>(length), &reply);
  const uint8_t cause = reply.result[1];
  auto takeOwnNumber = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string user = reply.texts[TEXT_USER];
    // Taken only while none is known, so a number from the request or an earlier reply stays.
    if (!user.empty() && outcome_.ownNumber.empty()) outcome_.ownNumber = user.substr(0, kMaxOwnNumber);
  };

  if (reply.result[0] == 1) {
    uint8_t passwordKey[kAesBlock];
    PasswordKey(request_.password.c_str(), passwordKey);
    takeOwnNumber();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (reply.auth != nullptr) {
        outcome_.haveAuthdata = ComputeAuthdata(reply.auth, passwordKey, request_.localKey, outcome_.authdata);
      }
      outcome_.shownNumber = reply.texts[TEXT_CALLED];
    }
    Finish(LOGON_ACCEPTED);
  } else if (cause == 19) {
    Finish(LOGON_BLOCKED);
  } else if (cause == 17) {
    // Cause 17 resends the logon to the endpoint it carries; without one the reply is ignored and
    // the rounds go on.
    if (EndpointIsSet(reply.endpoint19)) SendLogon(reply.endpoint19, nullptr);
  } else if (cause == 10 && reply.auth != nullptr) {
    uint8_t passwordKey[kAesBlock], answer[kAesBlock];
    PasswordKey(request_.password.c_str(), passwordKey);
    takeOwnNumber();
    if (AesEncryptBlock(passwordKey, reply.auth, answer)) SendLogon(from, answer);
  } else if (cause == 10 || cause == 11) {
    Finish(LOGON_REJECTED);
  } else {
    Finish(LOGON_SERVERERROR);
  }
}
