/*
 * Checks SendDatagrams against a real pair of loopback UDP sockets. A list longer than one
 * sendmmsg batch arrives whole and in order, and a datagram the system refuses, whether first,
 * middle or last, is dropped while the other two still arrive. The first byte of each payload
 * marks which datagram it was, so the received list shows both order and gaps.
 */
#include "engine/datagram_batch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "engine/endpoint.h"

namespace {

struct Loopback {
  int out = socket(AF_INET, SOCK_DGRAM, 0);
  int in = socket(AF_INET, SOCK_DGRAM, 0);
  Endpoint sink = LoopbackEndpoint(0);
  // The receiver is bound to port 0 and getsockname then writes the port the system chose into
  // sink, so every datagram is addressed to exactly this socket.
  Loopback() {
    bind(in, reinterpret_cast<const sockaddr*>(&sink), sizeof sink);
    socklen_t length = sizeof sink;
    getsockname(in, reinterpret_cast<sockaddr*>(&sink), &length);
  }
  ~Loopback() {
    close(out);
    close(in);
  }
  // The first byte of every datagram waiting on the receiving socket.
  std::vector<int> Received() {
    std::vector<int> firsts;
    // The buffer is larger than any UDP datagram, and MSG_DONTWAIT ends the loop once the queue is
    // empty, which also clears the queue between cases.
    std::vector<uint8_t> buffer(70000);
    while (recv(in, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) firsts.push_back(buffer[0]);
    return firsts;
  }
};

TEST(SendDatagrams, SendsALongListInOrder) {
  Loopback loop;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<OutgoingDatagram> datagrams;
  // 70 is more than the 32 that SendDatagrams puts into one call, so the list goes out as batches
  // of 32, 32 and 6.
  for (int i = 0; i < 70; ++i) payloads.push_back(std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
  for (const auto& payload : payloads) datagrams.push_back({payload.data(), 100, &loop.sink});
  EXPECT_EQ(SendDatagrams(loop.out, datagrams.data(), static_cast<int>(datagrams.size())), 70);
  std::vector<int> expected;
  for (int i = 0; i < 70; ++i) expected.push_back(i);
  EXPECT_EQ(loop.Received(), expected);
}

// A datagram the system refuses (too long for UDP) is dropped; those after
// it still leave, wherever it stands in the list.
TEST(SendDatagrams, SkipsARefusedDatagramAndSendsTheRest) {
  Loopback loop;
  const std::vector<uint8_t> small(10, 1);
  // 66000 bytes is more than the largest UDP payload, so sendmmsg refuses this datagram.
  const std::vector<uint8_t> huge(66000, 2);
  const struct {
    const char* name;
    std::vector<bool> refused;
  } cases[] = {
      {"first", {true, false, false}},
      {"middle", {false, true, false}},
      {"last", {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OutgoingDatagram> datagrams;
    for (bool refused : c.refused) {
      datagrams.push_back({refused ? huge.data() : small.data(), refused ? 66000 : 10, &loop.sink});
    }
    EXPECT_EQ(SendDatagrams(loop.out, datagrams.data(), 3), 2);
    // Both datagrams that leave carry first byte 1; the refused one would have shown a 2.
    EXPECT_EQ(loop.Received(), (std::vector<int>{1, 1}));
  }
}

}  // namespace
