#pragma once
// One call slot: an established session with one peer endpoint, carrying a
// bit per bearer. The engine keeps at most kMaxSlots of them, packed.

#include <cstdint>

#include "engine/endpoint.h"

enum Bearer : uint8_t {
  BEARER_VOICE = 0,
  BEARER_VIDEO = 1,
  BEARER_CHAT = 2,
  BEARER_SMS = 3,
  BEARER_FILE = 4,
  BEARER_CONFERENCE = 5,
  BEARER_VIDEOMSG = 6,
  BEARER_ALL = 255,
};
constexpr int kBearerCount = 7;
constexpr uint32_t BearerBit(int bearer) { return 1u << bearer; }
constexpr uint32_t kVoiceOrVideo = BearerBit(BEARER_VOICE) | BearerBit(BEARER_VIDEO);
// Bearers whose calls carry speech: a conference member call talks too.
constexpr uint32_t kAudioBearers = kVoiceOrVideo | BearerBit(BEARER_CONFERENCE);

enum SlotDirection : uint8_t { SLOT_INCOMING = 0, SLOT_OUTGOING = 1, SLOT_MEMBER = 2 };

constexpr int kMaxSlots = 100;
constexpr int kNumberSize = 31;  // 30 characters and the terminator
constexpr int kNameSize = 21;    // 20 characters and the terminator
constexpr int kDefaultPathSize = 548;
constexpr uint32_t kMediaTimeoutMs = 15000;
constexpr int kMaxChatBytes = 500;                 // data bytes of one chat text
constexpr int kChatTextSize = kMaxChatBytes + 1;   // with the option byte
constexpr int kRecentChatIds = 8;

struct CallSlot {
  Endpoint peer{};
  Endpoint peerPrivate{};
  Endpoint peerSeen{};
  char number[kNumberSize] = {};
  char name[kNameSize] = {};
  uint8_t direction = SLOT_INCOMING;
  bool connected = false;
  uint32_t bearers = 0;
  uint32_t callId = 0;
  int logEntries[kBearerCount] = {-1, -1, -1, -1, -1, -1, -1};

  // Media liveness: a call whose peer sends nothing for 15 s is released.
  // 0 means the deadline is not armed.
  uint32_t mediaDeadline = 0;
  bool audioActive = false;
  bool audioMutedByHold = false;
  int codec = 0;

  // Chat (the option: 0 plain text, 1 compressed rich text).
  uint8_t chatOption = 0;
  uint32_t lastChatId = 0;
  // The last text received or delivered: its option byte, then chatLength
  // data bytes as they travelled (compressed when the option is 1).
  uint8_t chatText[kChatTextSize] = {};
  uint16_t chatLength = 0;
  // Ids of the last texts taken from the peer, so that a late duplicate of
  // an earlier text is not shown again once a newer one has arrived.
  uint32_t recentChatIds[kRecentChatIds] = {};
  uint8_t nextRecentChatId = 0;

  // Several lines (engine/call_hold.h): hold and video-conference selection
  // bits, the hold a hold of all calls will restore, and the progress of a
  // conference or transfer run at the inviting client.
  uint8_t holdState = 0;
  uint8_t confSelect = 0;
  uint8_t savedHold = 0;
  uint8_t confState = 0;
  // The newest keypad key taken from the peer (engine/keypad_keys.h).
  uint32_t lastKeyId = 0;
  bool keySeen = false;

  bool answeringMachine = false;
  bool recording = false;

  uint16_t pathSize = kDefaultPathSize;
  uint16_t peerPathSize = kDefaultPathSize;

  bool Carries(int bearer) const { return (bearers & BearerBit(bearer)) != 0; }
  bool CarriesVoiceOrVideo() const { return (bearers & kVoiceOrVideo) != 0; }
  bool CarriesAudio() const { return (bearers & kAudioBearers) != 0; }
};
