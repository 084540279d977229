/*
 * Drives ImsRequest against a real loopback peer. Each OneShotPeer listens on a free port, serves
 * one connection on its own thread, keeps the deciphered request and sends back exactly the bytes
 * the test gave it. Well-formed and hostile replies thus travel the real socket path. Ask wraps
 * ImsRequest, collecting rows and log lines, and presets the record and parse result so a test can
 * see whether they were touched.
 */
#include "engine/request_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A one-connection TCP peer on loopback: reads one request frame, keeps it
// (deciphered), answers with `reply` as given (so tests can send anything),
// and optionally keeps the connection open without sending.
class OneShotPeer {
 public:
  explicit OneShotPeer(Bytes reply, bool stall = false) : reply_(std::move(reply)), stall_(stall) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0 so bind takes any free port; getsockname then reads which one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    socklen_t size = sizeof address_;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &size);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneShotPeer() {
    done_ = true;
    // On Linux, shutting the listener down wakes an accept still waiting when no client came.
    // done_ ends a stall, so the join below does not hang.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  const sockaddr_in& address() const { return address_; }
  // The frame as it arrived: clear length, then the deciphered padded body.
  Bytes received() {
    // Joining waits until Serve has read the request and sent the reply. A no-op thread takes its
    // place so the destructor still has a thread to join.
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  void Serve() {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    const ImsDeadline deadline = MakeImsDeadline(5000, 5000);
    uint8_t field[4];
    if (ImsReceiveExactly(fd, field, 4, deadline) == 0) {
      Bytes body(PaddedImsLength(ImsLengthOf(field)));
      if (ImsReceiveExactly(fd, body.data(), body.size(), deadline) == 0 && DecipherImsBody(&body, kDefaultDirectoryKey)) {
        received_.assign(field, field + 4);
        received_.insert(received_.end(), body.begin(), body.end());
      }
    }
    // The reply goes out even when the request could not be read or deciphered; received_ then
    // stays empty.
    ImsSendAll(fd, reply_.data(), reply_.size(), deadline);
    while (stall_ && !done_) usleep(10000);
    close(fd);
  }

  Bytes reply_;
  bool stall_;
  std::atomic<bool> done_{false};
  int listener_ = -1;
  sockaddr_in address_{};
  Bytes received_;
  std::thread thread_;
};

// A reply as the service sends it: the clear length, then the body padded to 8 and enciphered.
Bytes EncipheredReply(const Bytes& body) {
  Bytes frame = MakeImsFrame(body);
  EXPECT_TRUE(EncipherImsFrame(&frame, kDefaultDirectoryKey));
  return frame;
}

Bytes RequestFrame(size_t elementBytes) {
  ImsBodyWriter w;
  w.Command(PKT_KSEARCH);
  // The short form spends two bytes on length and id, so elementBytes - 2 letters make an element
  // of exactly elementBytes. RequestFrame(36) gives a body of 37.
  w.Text(IMS_CITY, std::string(elementBytes - 2, 'c'));
  return MakeImsFrame(w.body());
}

struct Outcome {
  int result = 0;
  // 99 is neither parse result, so a request that never reached the parser shows it unchanged.
  int parsed = 99;
  ImsReply record;
  std::vector<ImsReply> rows;
  std::vector<std::string> log;
};

Outcome Ask(const sockaddr_in& to, const Bytes& frame, ImsRequestOptions options = {}) {
  Outcome o;
  options.log = [&](const std::string& line) { o.log.push_back(line); };
  // A city no reply here carries, so a failed request that wrote the record would be seen.
  o.record.city = "untouched";
  o.result = ImsRequest(to, frame, options, &o.record, [&](const ImsReply& row) { o.rows.push_back(row); },
                        &o.parsed);
  return o;
}

TEST(RequestTransportTest, RequestOf37IsSentAs44AndReplyOf9ReadAs16) {
  ImsBodyWriter reply;
  reply.Text(IMS_CITY, "Rome");  // 6 bytes
  reply.Byte(IMS_RESULT, 1);     // 3 bytes: L' = 9
  ASSERT_EQ(reply.size(), 9u);
  OneShotPeer peer(EncipheredReply(reply.body()));
  const Bytes frame = RequestFrame(36);  // command + 36 = 37
  const Bytes clearCopy = frame;
  const Outcome o = Ask(peer.address(), frame);
  EXPECT_EQ(o.result, kImsOk);
  EXPECT_EQ(o.parsed, kImsParseOk);
  EXPECT_EQ(o.record.city, "Rome");
  EXPECT_EQ(o.record.result, 1);
  const Bytes got = peer.received();
  // 4 + 40 is the 37-byte body padded to 8. The 9-byte reply is likewise read as 16 with only 9
  // parsed.
  ASSERT_EQ(got.size(), 44u);
  // MakeImsFrame already zero-padded the frame to 44, so the deciphered bytes equal it exactly.
  EXPECT_EQ(got, frame);          // deciphered it is the request
  EXPECT_EQ(frame, clearCopy);    // the caller's frame stays in clear
}

TEST(RequestTransportTest, HostileReplies) {
  ImsBodyWriter good;
  good.Text(IMS_CITY, "Rome");
  Bytes truncated = EncipheredReply(good.body());
  truncated.resize(truncated.size() - 3);
  struct Case {
    const char* name;
    Bytes reply;
    std::string logged;
  };
  const Case cases[] = {
      {"oversized length", {0x00, 0x4C, 0x4B, 0x41}, "REZOVUZ: Illegal packet length (>5000000), closing connection"},
      {"no length", {0x00, 0x00}, "REZOVUZ: Error receiving length"},
      {"truncated body", truncated, "REZOVUZ: Error receiving data"},
  };
  for (const Case& c : cases) {
    OneShotPeer peer(c.reply);
    const Outcome o = Ask(peer.address(), RequestFrame(10));
    EXPECT_EQ(o.result, kImsFailed) << c.name;
    EXPECT_EQ(o.record.city, "untouched") << c.name;
    ASSERT_EQ(o.log.size(), 1u) << c.name;
    EXPECT_EQ(o.log[0], c.logged) << c.name;
  }
}

TEST(RequestTransportTest, MalformedBodyStillSucceedsWithRowsSoFar) {
  // One row ends at the zero byte, then a length of 9 runs past the end; the request still
  // succeeds with that row handed on.
  const Bytes body = {2, 55, 'a', 0, 9, 55};
  OneShotPeer peer(EncipheredReply(body));
  const Outcome o = Ask(peer.address(), RequestFrame(10));
  EXPECT_EQ(o.result, kImsOk);
  EXPECT_EQ(o.parsed, kImsParseMalformed);
  EXPECT_EQ(o.rows.size(), 1u);
}

TEST(RequestTransportTest, ASilentPeerEndsAtTheDeadline) {
  // Three of the four length bytes arrive and the peer then holds the connection. Only the 200 ms
  // overall timeout ends the receive, well before the 30000 ms step.
  OneShotPeer peer({0, 0, 0}, /*stall=*/true);
  ImsRequestOptions options;
  options.overallTimeoutMs = 200;
  const Outcome o = Ask(peer.address(), RequestFrame(10), options);
  EXPECT_EQ(o.result, kImsFailed);
}

TEST(RequestTransportTest, NoListenerIsNoConnection) {
  sockaddr_in nowhere{};
  {
    OneShotPeer closed({});
    nowhere = closed.address();
  }
  const Outcome o = Ask(nowhere, RequestFrame(10));
  EXPECT_EQ(o.result, kImsNoConnection);
  ASSERT_EQ(o.log.size(), 1u);
  EXPECT_EQ(o.log[0].rfind("REZOVUZ: Error connecting to 127.0.0.1:", 0), 0u);
}

TEST(RequestTransportTest, FramesWhoseLengthDisagreesAreNotSent) {
  Bytes frame = RequestFrame(10);
  // The length claims 200 bytes the buffer lacks, and three bytes cannot hold a length and a
  // command. Both are refused before any socket opens, so the zero address is never contacted.
  frame[3] = 200;  // claims more than the buffer holds
  sockaddr_in unused{};
  EXPECT_EQ(Ask(unused, frame).result, kImsFailed);
  EXPECT_EQ(Ask(unused, Bytes{0, 0, 0}).result, kImsFailed);
}

}  // namespace
