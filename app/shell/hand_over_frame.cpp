/*
 * Builds and checks the hand-over wire format declared in the header. EncodeHandOverFrame produces
 * a frame, and ParseHandOverFrame checks it step by step: the receiver calls it again on each
 * larger buffer until it reports complete or malformed. An acknowledgement is a single big-endian
 * 32-bit status. HandOverPeerAllowed is the same-user rule that both ends apply to the socket
 * peer's uid.
 */
#include "app/shell/hand_over_frame.h"

#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'K', 'v', 'H', '1'};

uint32_t ReadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void WriteBigEndian32(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

bool KnownKind(uint32_t kind) {
  return kind == static_cast<uint32_t>(HandOverKind::File) || kind == static_cast<uint32_t>(HandOverKind::Number) ||
         kind == static_cast<uint32_t>(HandOverKind::Command);
}

}  // namespace

int ParseHandOverFrame(const uint8_t* data, std::size_t size, HandOver* out, std::size_t* consumed) {
  // Judge whatever part of the header is there, so garbage is refused at once
  // instead of being waited on.
  if (size == 0) return kHandOverNeedMore;
  // Only the bytes received so far are compared, so "Kv" with size 2 goes on to NeedMore while
  // "KvX" is refused at once.
  const std::size_t magicBytes = size < sizeof(kMagic) ? size : sizeof(kMagic);
  if (std::memcmp(data, kMagic, magicBytes) != 0) return kHandOverMalformed;
  if (size < kHandOverHeaderBytes) return kHandOverNeedMore;
  const uint32_t kind = ReadBigEndian32(data + 4);
  const uint32_t length = ReadBigEndian32(data + 8);
  // The length is checked before any payload is awaited, so a header claiming 0xFFFFFFFF bytes is
  // refused rather than waited on.
  if (!KnownKind(kind) || length > kMaxHandOverPayload) return kHandOverMalformed;
  const uint8_t* payload = data + kHandOverHeaderBytes;
  const std::size_t present = size - kHandOverHeaderBytes;
  // The zero-byte scan covers only the payload bytes already present, so a zero is refused before
  // the rest of the payload arrives.
  if (std::memchr(payload, 0, present < length ? present : length) != nullptr) return kHandOverMalformed;
  if (present < length) return kHandOverNeedMore;
  out->kind = static_cast<HandOverKind>(kind);
  out->payload.assign(reinterpret_cast<const char*>(payload), length);
  *consumed = kHandOverHeaderBytes + length;
  return kHandOverComplete;
}

std::vector<uint8_t> EncodeHandOverFrame(const HandOver& handOver) {
  const auto kind = static_cast<uint32_t>(handOver.kind);
  if (!KnownKind(kind) || handOver.payload.size() > kMaxHandOverPayload ||
      handOver.payload.find('\0') != std::string::npos) {
    return {};
  }
  std::vector<uint8_t> frame(kHandOverHeaderBytes + handOver.payload.size());
  std::memcpy(frame.data(), kMagic, sizeof(kMagic));
  WriteBigEndian32(kind, frame.data() + 4);
  WriteBigEndian32(static_cast<uint32_t>(handOver.payload.size()), frame.data() + 8);
  std::memcpy(frame.data() + kHandOverHeaderBytes, handOver.payload.data(), handOver.payload.size());
  return frame;
}

void EncodeHandOverAck(uint32_t status, uint8_t out[kHandOverAckBytes]) { WriteBigEndian32(status, out); }

uint32_t DecodeHandOverAck(const uint8_t in[kHandOverAckBytes]) { return ReadBigEndian32(in); }

bool HandOverPeerAllowed(uid_t peerUid, uid_t ownUid) { return peerUid == ownUid; }
