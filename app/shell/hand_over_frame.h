#pragma once
// The frames a second start sends to the running instance over its local
// socket, and the acknowledgement that comes back.
//
// A frame is a 12-byte header — the magic "KvH1", the kind and the payload
// length as big-endian 32-bit numbers — followed by the payload. The payload
// is bounded (a path at most PATH_MAX) and holds no zero byte, so whatever
// reads it can treat it as a C string. The receiver answers every frame with
// a 4-byte big-endian status: 0 taken, anything else refused.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class HandOverKind : uint32_t {
  File = 1,     // a path for the file-send window
  Number = 2,   // a number to fill in
  Command = 100 // a window command: empty payload shows the window,
                // kHandOverClose asks the program to end (the uninstaller)
};

struct HandOver {
  HandOverKind kind;
  std::string payload;
};

// The payload of a Command frame that asks the running program to end.
inline constexpr char kHandOverClose[] = "close";

inline constexpr std::size_t kHandOverHeaderBytes = 12;
inline constexpr std::size_t kMaxHandOverPayload = 4096;
inline constexpr std::size_t kHandOverAckBytes = 4;
inline constexpr uint32_t kHandOverTaken = 0;
inline constexpr uint32_t kHandOverRefused = 1;

enum HandOverParse : int {
  kHandOverComplete = 0,  // *out holds the frame, *consumed its length
  kHandOverNeedMore = 1,  // a valid beginning: more bytes are needed
  kHandOverMalformed = -1 // wrong magic, unknown kind, too long, a zero byte
};

// Reads one frame from the start of data.
int ParseHandOverFrame(const uint8_t* data, std::size_t size, HandOver* out, std::size_t* consumed);
// The frame's bytes; empty when the hand-over cannot be sent (payload too
// long or holding a zero byte, unknown kind).
std::vector<uint8_t> EncodeHandOverFrame(const HandOver& handOver);

void EncodeHandOverAck(uint32_t status, uint8_t out[kHandOverAckBytes]);
uint32_t DecodeHandOverAck(const uint8_t in[kHandOverAckBytes]);

// Only a process of the same user may hand work over (and only the same
// user's instance may receive it).
bool HandOverPeerAllowed(uid_t peerUid, uid_t ownUid);
