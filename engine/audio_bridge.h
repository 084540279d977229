#pragma once
// Plugs the call audio stream into the engine: the receive thread hands it
// audio packets, the send/timer thread runs its media pump clocked by the
// microphone, and call control starts a slot's audio through startMedia.
// The audio state of each slot is kept here by call id, so the slot table
// itself knows nothing of codecs and rings.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "audio/audio_stream.h"
#include "audio/gsm_recorder.h"
#include "engine/call_slot.h"
#include "engine/engine_hooks.h"

class tPhone;
class AudioCapture;
class AudioOutput;

class AudioBridge final : public AudioPacketSink, public MediaPump, public SlotObserver, private PacketSender {
 public:
  AudioBridge(tPhone& phone, AudioCapture& capture, AudioOutput& callOutput);
  ~AudioBridge() override;
  AudioBridge(const AudioBridge&) = delete;
  AudioBridge& operator=(const AudioBridge&) = delete;

  // Registers the hooks; before OpenSocket.
  void Install();

  // Engine operations the settings and preferences apply.
  void SetMaxkbps(uint32_t kbps);
  void SetInitialDelay(int ms);
  void SetMaxDelay(int ms);
  void SetOutGain(bool on);
  // Copies the call's statistics; 0, or -1 when the call has no audio.
  int GetAudioStats(uint32_t callId, AudioStats* record);
  void ResetStats(uint32_t callId);
  // What this side sends the call with; 0, or -1 when the call has no audio.
  int GetSendFormat(uint32_t callId, int* codec, int* framesPerPacket);
  // The receive ring's depth at the last packet's arrival, in samples at the
  // stream rate; 0, or -1 when the call has no audio.
  int GetReceiveDepth(uint32_t callId, int32_t* samples);

  // The voice recorder: the microphone into an MS-GSM file (the voice
  // player/recorder window, the tuning wizard's test). It runs with or
  // without calls; the media pump writes a block per 40 ms of audio. -1
  // when a recording runs or the file cannot be created.
  int StartVoiceRecording(const std::string& path);
  // Writes the lengths into the header and closes the file; nothing when
  // nothing records.
  void StopVoiceRecording();
  bool voiceRecording();

  // Call control's startMedia: a voice or video bearer became active.
  void StartSlotAudio(CallSlot& slot);

  void OnAudioPacket(CallSlot& slot, const AudioPacketInfo& info, const uint8_t* payload, int payloadLength) override;
  bool Needed() override;
  void Pump() override;
  void OnBearersEnded(CallSlot& slot, uint32_t endedMask) override;

 private:
  void SendAudioPacket(uint32_t callId, const uint8_t* data, int length) override;
  // Fills slots_ from the slot table; under mediaLock.
  int DescribeSlots();
  bool OpenCapture();
  void RunCapturedBlocks();
  void SleepUntilNextBlock();
  SlotAudio* AudioOf(uint32_t callId);

  tPhone& phone_;
  AudioCapture& capture_;
  AudioOutput& callOutput_;
  StreamDelays delays_;
  std::unique_ptr<AudioStream> stream_;
  std::unique_ptr<ReceiveScratch> receiveScratch_;
  std::unordered_map<uint32_t, std::unique_ptr<SlotAudio>> audio_;  // by call id, under mediaLock
  StreamSlot slots_[kMaxSlots];
  GsmRecorder recorder_;  // under mediaLock: written by the media pump
};
