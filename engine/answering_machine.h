#pragma once
// The answering machine: a voice call nobody answers is taken by call
// control, and the machine plays the greeting and the beep to the caller as
// audio packets paced by its own clock, then writes what the caller sends,
// as it arrives in the caller's codec, to a WAV file in the voice messages
// folder. A message ends after 60 s of audio (the call is released) or when
// the call ends; either way the header gets its lengths and the window
// hears of a new voice message.
//
// The message is named after the call's log entry, its date and time and
// the caller's number (data/voice_message_names.h): the number comes from
// the other side and is cleaned, so the file always lands inside the
// folder, and a second message within a second moves on to the next free
// second together with its entry.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "engine/call_slot.h"
#include "engine/engine_hooks.h"
#include "engine/setup_threads.h"

class tPhone;

inline constexpr int64_t kMaxMessageMs = 60000;

enum RecordResult : int {
  kRecordGoesOn = 0,
  kRecordFull = -1,      // the message reached its length: end the call
  kRecordBadCodec = -2,  // no codec of the table: end the call
};

class AnsweringMachine final : public AudioPacketSink, public SlotObserver, public ShutdownStep {
 public:
  explicit AnsweringMachine(tPhone& phone);
  ~AnsweringMachine() override;
  AnsweringMachine(const AnsweringMachine&) = delete;
  AnsweringMachine& operator=(const AnsweringMachine&) = delete;

  // Takes the audio packets ahead of the call audio (after the audio bridge
  // installed itself) and the answer hook of call control.
  void Install();

  // Where messages go (created when needed); the default is "Voice
  // Messages" in the engine's data folder.
  void SetMessageFolder(const std::string& folder);
  // The beep after the greeting; the default is Wavs/Beep.wav of the
  // program folder. The greeting is the AMMsg setting.
  void SetBeepFile(const std::string& path);

  // Call control: the call was answered for the machine and confirmed.
  void AnswerWithMachine(uint32_t callId);
  // The person takes over a call the machine greets or records: the
  // greeting stops at its next packet, what was recorded is kept as a
  // message, and the call is an ordinary call from now on. The call's id,
  // or 0 when the machine has no call.
  uint32_t PickUp();
  // The path of the message being recorded for the call, or empty.
  std::string MessagePath(uint32_t callId) const;

  // Appends one received payload of `codec` to the call's message; under
  // mediaLock. Exposed for the receive path and tests.
  int RecordIncoming(uint32_t callId, int codec, const uint8_t* payload, int length);

  void OnAudioPacket(CallSlot& slot, const AudioPacketInfo& info, const uint8_t* payload, int payloadLength) override;
  void OnBearersEnded(CallSlot& slot, uint32_t endedMask) override;
  void OnEngineShutdown() override;

 private:
  struct Message {
    bool answering = true;  // greeting and beep, then recording
    std::string path;       // set once recording starts
    int codec = -1;         // of the file, from its first packet
    int extraBytes = 0;
    uint32_t payloadBytes = 0;
    FILE* file = nullptr;   // open from the first recorded packet
  };

  void Run(uint32_t callId);
  // Sends a file's blocks to the call; false when the call is gone.
  bool StreamFile(uint32_t callId, const std::string& path, uint16_t* sequence);
  bool StillAnswering(uint32_t callId);
  std::string NewMessagePath(uint32_t callId);
  // Fixes the header and forgets the message; under mediaLock.
  void FinishMessage(uint32_t callId);
  void EndCall(const CallSlot& slot, int cause);

  tPhone& phone_;
  AudioPacketSink* next_ = nullptr;
  std::string folder_;
  std::string beepFile_;
  SetupThreads threads_;
  std::atomic<bool> closing_{false};
  std::unordered_map<uint32_t, Message> messages_;  // by call id, under mediaLock
};

// The duration in ms of `payloadBytes` of coded audio of codec, or -1 for a
// codec outside the table.
int64_t CodedDurationMs(int codec, uint64_t payloadBytes);
