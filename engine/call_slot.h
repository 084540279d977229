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

enum SlotDirection : uint8_t { SLOT_INCOMING = 0, SLOT_OUTGOING = 1, SLOT_MEMBER = 2 };

constexpr int kMaxSlots = 100;
constexpr int kNumberSize = 31;  // 30 characters and the terminator
constexpr int kNameSize = 21;    // 20 characters and the terminator
constexpr int kDefaultPathSize = 548;
constexpr uint32_t kMediaTimeoutMs = 15000;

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

  bool answeringMachine = false;
  bool recording = false;

  uint16_t pathSize = kDefaultPathSize;
  uint16_t peerPathSize = kDefaultPathSize;

  bool Carries(int bearer) const { return (bearers & BearerBit(bearer)) != 0; }
  bool CarriesVoiceOrVideo() const { return (bearers & kVoiceOrVideo) != 0; }
};
