/*
 * Tests the framing against a real AF_UNIX stream socket pair: the fixture writes on the peer end
 * and reads with the side under test, closing the peer to simulate a dropped connection. Frame and
 * RawElements build raw frames, and kReplyElements is a reply whose parsed fields
 * ExpectReplyRecord checks. The parameterised StreamFrameMemory suite feeds each byte sequence
 * both to ParseReplyFrame and to ReadReplyFrame on a socket whose peer closed after sending, and
 * expects the same result and buffer bytes.
 */
#include "engine/stream_frame.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A connected stream socket pair; `ours` is the side under test.
class StreamFrameSocket : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ours = fds[0];
    peer = fds[1];
  }
  void TearDown() override {
    if (ours >= 0) close(ours);
    ClosePeer();
  }
  // Setting peer to -1 keeps TearDown from closing the descriptor twice.
  void ClosePeer() {
    if (peer >= 0) close(peer);
    peer = -1;
  }
  void PeerSends(const Bytes& bytes) {
    // A single send must carry all the bytes.
    ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }

  int ours = -1;
  int peer = -1;
  uint8_t buffer[kReceiveBufferSize];
  ParsedMessage record;
};

// Built in place rather than grown from a short initializer list: GCC 12 at
// -O3 misreads the growth of such a vector as an out-of-bounds copy.
Bytes Frame(const Bytes& elements) {
  // Writes the big-endian element count before the elements.
  Bytes frame(2 + elements.size());
  frame[0] = static_cast<uint8_t>(elements.size() >> 8);
  frame[1] = static_cast<uint8_t>(elements.size());
  std::copy(elements.begin(), elements.end(), frame.begin() + 2);
  return frame;
}

// Elements filling exactly n bytes: one long-form IE_RAW element.
Bytes RawElements(uint32_t n) {
  // The long form puts 0xF8 and the top bits of the element length in the first byte and its low
  // byte in the second; for n = 1498 that is 1496, the tag and 1495 payload bytes, matching the n
  // - 3 checked below.
  const uint32_t elementLength = n - 2;
  Bytes elements(n, 0x5A);
  elements[0] = static_cast<uint8_t>(0xF8 | (elementLength >> 8));
  elements[1] = static_cast<uint8_t>(elementLength);
  elements[2] = IE_RAW;
  return elements;
}

// Each element is a length counting its tag and value, then the tag, then the value: request id 9,
// result class 1, name "Carl".
const Bytes kReplyElements = {5, IE_REQUEST, 0, 0, 0, 9, 2, IE_RESULT, 1, 5, IE_NAME, 'C', 'a', 'r', 'l'};

void ExpectReplyRecord(const ParsedMessage& r) {
  EXPECT_EQ(r.requestId, 9u);
  EXPECT_EQ(r.result[RESULT_CLASS], 1);
  EXPECT_STREQ(r.texts[TEXT_NAME], "Carl");
}

TEST_F(StreamFrameSocket, RequestFrameIsLengthThenMessage) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  m.AddBearer(0, 4, 0, 0);
  m.AddU32(IE_SESSION, 7);
  ASSERT_EQ(SendRequestFrame(ours, m), 0);

  uint8_t received[64];
  const ssize_t n = recv(peer, received, sizeof received, 0);
  // One recv gets the whole frame.
  ASSERT_EQ(n, 2 + static_cast<ssize_t>(m.MessageLength()));
  EXPECT_EQ(received[0], 0);
  // The message is shorter than 256 bytes, so the high length byte is 0 and the low one is the
  // full length.
  EXPECT_EQ(received[1], m.MessageLength());
  EXPECT_EQ(Bytes(received + 2, received + n), Bytes(m.Data(), m.Data() + m.MessageLength()));
}

TEST_F(StreamFrameSocket, SendToAClosedPeerFails) {
  ClosePeer();
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  EXPECT_EQ(SendRequestFrame(ours, m), -1);
}

TEST_F(StreamFrameSocket, GoodReplyFrame) {
  PeerSends(Frame(kReplyElements));
  ASSERT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record), 0);
  ExpectReplyRecord(record);
  EXPECT_EQ(record.message, buffer);
  // The record length includes the slot at buffer[0] taking the type byte's place.
  EXPECT_EQ(record.length, kReplyElements.size() + 1);
  EXPECT_EQ(buffer[0], 0) << "the first length byte stands in for the type byte";
}

TEST_F(StreamFrameSocket, FramesBackToBackAreReadOneAtATime) {
  Bytes both = Frame(kReplyElements);
  const Bytes second = Frame({2, IE_DTMF, '5'});
  both.insert(both.end(), second.begin(), second.end());
  PeerSends(both);
  ASSERT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record), 0);
  ExpectReplyRecord(record);
  // The second read starts at the second frame's length bytes, and its record is reset, so the
  // name from the first frame is gone.
  ASSERT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record), 0);
  EXPECT_EQ(record.dtmfKey, '5');
  EXPECT_STREQ(record.texts[TEXT_NAME], "");
}

TEST_F(StreamFrameSocket, LargestFrameIsAccepted) {
  PeerSends(Frame(RawElements(kMaxReplyFrameLength)));
  ASSERT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record), 0);
  EXPECT_EQ(record.raw58Length, static_cast<int32_t>(kMaxReplyFrameLength - 3));
}

TEST_F(StreamFrameSocket, FrameOf1499IsRefused) {
  PeerSends(Frame(RawElements(kMaxReplyFrameLength + 1)));
  EXPECT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record), kFrameFailed);
  // The 1499-byte frame is refused from its length alone, and the reset record keeps no raw
  // element.
  EXPECT_EQ(record.raw58, nullptr);
}

TEST_F(StreamFrameSocket, PeerClosingMidFrameFails) {
  const Bytes frame = Frame(kReplyElements);
  // The length bytes and four element bytes, then the peer closes.
  PeerSends(Bytes(frame.begin(), frame.begin() + 6));
  ClosePeer();
  EXPECT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record), kFrameFailed);
  EXPECT_EQ(record.requestId, kRequestIdAbsent) << "a failed read leaves an empty record";
}

TEST_F(StreamFrameSocket, PeerClosingBeforeTheLengthFails) {
  PeerSends({0});
  ClosePeer();
  EXPECT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record), kFrameFailed);
}

TEST_F(StreamFrameSocket, SilentPeerTimesOut) {
  // With a 20 ms timeout and nothing sent, the read fails instead of blocking.
  EXPECT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record, 20), kFrameFailed);
}

TEST_F(StreamFrameSocket, StalledFrameTimesOut) {
  const Bytes frame = Frame(kReplyElements);
  PeerSends(Bytes(frame.begin(), frame.begin() + 6));
  EXPECT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record, 20), kFrameFailed);
}

TEST_F(StreamFrameSocket, MalformedElementsKeepWhatCameBefore) {
  Bytes elements = kReplyElements;
  elements.push_back(0);  // zero-length element
  PeerSends(Frame(elements));
  EXPECT_EQ(ReadReplyFrame(ours, buffer, sizeof buffer, &record), kFrameMalformed);
  ExpectReplyRecord(record);
}

TEST_F(StreamFrameSocket, SmallBufferIsRefused) {
  PeerSends(Frame(kReplyElements));
  // One byte under kReceiveBufferSize is refused before anything is read.
  EXPECT_EQ(ReadReplyFrame(ours, buffer, kReceiveBufferSize - 1, &record), kFrameFailed);
}

// The in-memory reader behaves like the socket reader whose peer closed after
// sending the same bytes.
struct MemoryCase {
  const char* name;
  Bytes bytes;
  int result;
};

class StreamFrameMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(StreamFrameMemory, MatchesTheSocketReader) {
  const MemoryCase& c = GetParam();
  uint8_t memoryBuffer[kReceiveBufferSize];
  uint8_t socketBuffer[kReceiveBufferSize];
  // Filling both buffers with the same byte makes untouched bytes compare equal.
  std::memset(memoryBuffer, 0xCC, sizeof memoryBuffer);
  std::memset(socketBuffer, 0xCC, sizeof socketBuffer);
  ParsedMessage memoryRecord;
  EXPECT_EQ(ParseReplyFrame(c.bytes.data(), c.bytes.size(), memoryBuffer, sizeof memoryBuffer, &memoryRecord),
            c.result);

  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  if (!c.bytes.empty()) {
    ASSERT_EQ(send(fds[1], c.bytes.data(), c.bytes.size(), 0), ssize_t(c.bytes.size()));
  }
  // Closing the peer end lets the socket reader see end of stream, as the memory reader sees the
  // end of its range.
  close(fds[1]);
  ParsedMessage socketRecord;
  EXPECT_EQ(ReadReplyFrame(fds[0], socketBuffer, sizeof socketBuffer, &socketRecord, 1000), c.result);
  close(fds[0]);

  if (c.result == kFrameFailed) return;  // a partial read may leave different bytes
  EXPECT_EQ(memoryRecord.length, socketRecord.length);
  EXPECT_EQ(Bytes(memoryBuffer, memoryBuffer + memoryRecord.length + 1),
            Bytes(socketBuffer, socketBuffer + socketRecord.length + 1));
}

// "TooLong" declares 0x05DB = 1499 bytes; "Truncated" declares 5 but brings 2; in "Malformed" the
// final element claims 7 bytes the frame does not have.
const MemoryCase kMemoryCases[] = {
    {"Empty", {}, kFrameFailed},
    {"OneLengthByte", {0}, kFrameFailed},
    {"ZeroLengthFrame", {0, 0}, 0},
    {"GoodFrame", Frame(kReplyElements), 0},
    {"TrailingBytesIgnored", [] { Bytes b = Frame({2, IE_DTMF, '1'}); b.push_back(0xFF); return b; }(), 0},
    {"Truncated", {0, 5, 2, IE_DTMF}, kFrameFailed},
    {"TooLong", {0x05, 0xDB}, kFrameFailed},
    {"Malformed", Frame({2, IE_DTMF, '1', 7}), kFrameMalformed},
};

INSTANTIATE_TEST_SUITE_P(StreamFrame, StreamFrameMemory, testing::ValuesIn(kMemoryCases),
                         [](const testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

}  // namespace
