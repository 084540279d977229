#pragma once
// One request of the directory's request protocol over TCP (ImsRequest),
// and the socket steps the reference service shares with it: sending a
// whole buffer and receiving exactly n bytes, each wait bounded by a step
// timeout and by one deadline for the whole exchange, so a peer that
// trickles bytes cannot hold a thread for longer than the deadline.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/request_protocol.h"

constexpr int kImsOk = 0;
constexpr int kImsFailed = -1;        // socket, send, receive, timeout or bad reply length
constexpr int kImsNoConnection = -2;  // refused or unreachable

// Rows one reply may hand on; the search window sorts at most this many.
constexpr size_t kMaxImsRows = 1000;

struct ImsRequestOptions {
  ImsKey key = kDefaultDirectoryKey;
  uint32_t stepTimeoutMs = 30000;     // each wait for the socket
  uint32_t overallTimeoutMs = 60000;  // the whole request, connect to last byte
  size_t maxRows = kMaxImsRows;
  uint32_t maxReplyLength = kMaxImsReplyLength;
  std::function<void(const std::string& line)> log;  // the engine log; optional
};

// Sends `frame` (clear: length field, command, elements; padding may be
// missing) to `server` and parses the reply into *record, handing each row
// to onRow. The caller's frame is never changed: it is enciphered in a
// padded copy. Returns kImsOk (a malformed reply body still counts: the
// rows before the fault were handed on; *parseResult tells), kImsFailed or
// kImsNoConnection; on failure the record is left alone.
int ImsRequest(const sockaddr_in& server, const std::vector<uint8_t>& frame, const ImsRequestOptions& options,
               ImsReply* record, const ImsRowHandler& onRow = {}, int* parseResult = nullptr);

// Enciphers (or deciphers) the padded body of a frame in place; false when
// the frame's size is not 4 + a multiple of 8 or the cipher failed.
bool EncipherImsFrame(std::vector<uint8_t>* frame, const ImsKey& key);
bool DecipherImsBody(std::vector<uint8_t>* padded, const ImsKey& key);

// ---- Socket steps ---------------------------------------------------------
using ImsClock = std::chrono::steady_clock;

struct ImsDeadline {
  ImsClock::time_point end;
  uint32_t stepMs;
  // Milliseconds the next wait may take: the step, or what is left of the
  // deadline; 0 when it has passed.
  int NextWaitMs() const;
};
ImsDeadline MakeImsDeadline(uint32_t overallMs, uint32_t stepMs);

// 0, or -1 when the peer closed, an error happened or the wait ran out.
int ImsReceiveExactly(int fd, uint8_t* out, size_t n, const ImsDeadline& deadline);
int ImsSendAll(int fd, const uint8_t* data, size_t n, const ImsDeadline& deadline);
// Reads the 4-byte length; "big-endian".
uint32_t ImsLengthOf(const uint8_t* field);
