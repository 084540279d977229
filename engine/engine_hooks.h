#pragma once
// Entry points through which the protocol modules plug into the transport:
// the receive thread hands them datagrams, the send/timer thread runs their
// periodic work, and release tells the media modules which bearers ended.

#include <cstdint>

#include "engine/endpoint.h"

struct CallSlot;

// One received datagram, or a receive error from a destination. `data` has
// one writable spare byte after `length` (the message parser needs it).
struct Datagram {
  uint8_t* data = nullptr;
  int length = 0;   // -1 for an error
  int error = 0;    // errno-style code when length is -1
  Endpoint from{};  // sender, or the unreachable destination for an error
  uint32_t receivedAt = 0;

  bool IsError() const { return length < 0; }
  // The destination answered with "port unreachable".
  bool IsUnreachable() const;
  uint8_t type() const { return length > 0 ? data[0] : 0; }
};

class DatagramHandler {
 public:
  virtual ~DatagramHandler() = default;
  virtual void HandleDatagram(Datagram& datagram) = 0;
};

// Takes a message the server session has parsed already: a received buffer
// is parsed once only, since parsing writes terminators into it.
struct ParsedMessage;
class ParsedMessageHandler {
 public:
  virtual ~ParsedMessageHandler() = default;
  virtual void HandleParsed(const Datagram& datagram, const ParsedMessage& parsed) = 0;
};

class PeriodicTask {
 public:
  static constexpr int32_t kBeatMs = 10;
  static constexpr int32_t kNothingDue = INT32_MAX;
  virtual ~PeriodicTask() = default;
  // On the send/timer thread: whenever any task is due, and at least every
  // 10 ms while a call is up.
  virtual void RunPeriodic(uint32_t now) = 0;
  // How long until this task has work again (kNothingDue: not until an
  // event, which then calls tPhone::WakeTimer). An idle engine sleeps until
  // the earliest of these. Tasks that cannot tell keep the 10 ms beat.
  virtual int32_t MsUntilDue(uint32_t /*now*/) { return kBeatMs; }
};

// The audio stream of a call. Called with mediaLock held.
struct AudioPacketInfo {
  uint8_t codec = 0;        // first byte AND 0x3f
  uint16_t header34 = 0;    // bytes 3-4, big-endian
  uint16_t header56 = 0;    // bytes 5-6, big-endian
  int datagramLength = 0;
};
class AudioPacketSink {
 public:
  virtual ~AudioPacketSink() = default;
  virtual void OnAudioPacket(CallSlot& slot, const AudioPacketInfo& info, const uint8_t* payload,
                             int payloadLength) = 0;
};

// Capture-clocked media: while Needed(), the send/timer thread hands control
// to Pump(), which runs the periodic work itself between captured blocks and
// returns when media is no longer needed or the engine stops.
class MediaPump {
 public:
  virtual ~MediaPump() = default;
  virtual bool Needed() = 0;
  virtual void Pump() = 0;
};

// Told under mediaLock when bearers of a slot end, before the slot may be
// removed, so media and transfers can let go of it.
class SlotObserver {
 public:
  virtual ~SlotObserver() = default;
  virtual void OnBearersEnded(CallSlot& slot, uint32_t endedMask) = 0;
};

// Work to do while the engine shuts down, before the socket closes (stop
// transfers, sign off from the server).
class ShutdownStep {
 public:
  virtual ~ShutdownStep() = default;
  virtual void OnEngineShutdown() = 0;
};

// Points in call set-up where a test can hold one thread while it drives
// another, so that races are replayed in a fixed order instead of hoped for.
// Production engines have no observer; the cost is one atomic load per point.
enum class SetupPoint {
  IncomingChecked,  // receive thread: an incoming set-up passed its checks and is about to take the record
  ReplyChecked,     // receive thread: a reply from the callee is about to move the set-up (record locked:
                    // an observer may only call CancelSetup here)
  Answering,        // any thread: about to answer the ringing set-up
  OutgoingOver,     // outgoing thread: the set-up is idle again; the thread still reports its end
  SlotAdded,        // a set-up added its call slot and is about to start its media
};

class SetupObserver {
 public:
  virtual ~SetupObserver() = default;
  virtual void AtSetupPoint(SetupPoint point) = 0;
};
