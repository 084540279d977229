#pragma once
// The set-up record and small helpers shared by the outgoing and incoming
// halves of call control.

#include <cstdint>
#include <string>

#include "data/log_line.h"
#include "engine/call_control.h"
#include "engine/call_slot.h"
#include "engine/number_lookup.h"

namespace call_detail {

inline constexpr int kStepMs = 10;

inline std::string Cut(const std::string& text, size_t limit) { return text.size() > limit ? text.substr(0, limit) : text; }

inline int LogTypeOfBearer(int bearer) {
  switch (bearer) {
    case BEARER_VIDEO:
      return LOG_VIDEO;
    case BEARER_CHAT:
      return LOG_CHAT;
    case BEARER_SMS:
      return LOG_SMS;
    case BEARER_FILE:
      return LOG_FILE;
    case BEARER_VIDEOMSG:
      return LOG_VIDEOMSG;
    default:
      return LOG_VOICE;
  }
}

inline intptr_t NotVoice(int bearer, intptr_t bit) { return bearer == BEARER_VOICE ? 0 : bit; }

}  // namespace call_detail

// The set-up record: one set-up, incoming or outgoing, runs at a time.
struct CallControl::Setup {
  int bearer = 0;
  uint8_t option = 0;
  Endpoint peer{};
  uint16_t probePort = 0;
  std::string number, name, extra, text;
  uint32_t value30 = 0, value31 = 0;
  int codec = 0;
  bool codecUnusable = false;
  uint32_t session = 0;
  int attempts = 0;
  int result = 0;
  uint8_t challenge[16] = {};
  int logEntry = -1;
  uint32_t mergeCall = 0;
  bool mergeTaken = false;  // the call came through and took mergeCall
  bool answeringMachine = false;
  uint32_t noAnswerDeadline = 0;
  bool noAnswerArmed = false;
  bool probePending = false;
  uint32_t peerVideoCodec = 0;
  uint16_t peerVideoWidth = 0, peerVideoHeight = 0;
  std::string target;          // what StartCall was asked for, normalised
  LookupFound found;           // the lookup's extra endpoints, for the slot
  uint32_t lastPeerSign = 0;   // last datagram from a ringing callee
  std::string forwardTo;
  uint32_t callId = 0;                // the slot an accepted incoming set-up made
  uint32_t lastAlertingKeepAlive = 0; // last keep-alive to the caller while ringing
};
