/*
 * Connects the phone engine to the microphone, the call loudspeaker and the audio stream. Install
 * registers the bridge as the engine's audio sink, media pump and slot observer, and hooks it into
 * call control's startMedia. Each call's SlotAudio lives in audio_ by call id: StartSlotAudio
 * creates or updates it, and OnBearersEnded erases it. Pump opens the capture device and then runs
 * one block at a time for as long as Needed holds. Each block goes to the stream together with a
 * fresh slot description under mediaLock, and to the voice recorder. The settings setters copy
 * their values back into phone_.settings.
 */
#include "engine/audio_bridge.h"

#include <algorithm>
#include <mutex>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/codec_choice.h"
#include "engine/call_control.h"
#include "engine/phone.h"
#include "platform/sync.h"
#include "platform/tick_clock.h"

namespace {
constexpr int kIdleSleepMs = 10;
// Buffer length handed to the capture device when it opens.
constexpr int kCaptureBufferMs = 500;
// The call output's maximum delay is this fixed value, whatever delay SetMaxDelay is given.
constexpr int kCallOutputMaxDelayMs = 400;

// A slot whose microphone audio goes out: connected, a talking bearer, not held.
bool SendsAudio(const CallSlot& slot) {
  // All four conditions must hold. A held call, or one whose audio has not been activated, keeps
  // the pump from sending for it.
  return slot.connected && slot.CarriesAudio() && slot.audioActive && !slot.audioMutedByHold;
}
}  // namespace

AudioBridge::AudioBridge(tPhone& phone, AudioCapture& capture, AudioOutput& callOutput)
    : phone_(phone),
      capture_(capture),
      callOutput_(callOutput),
      stream_(std::make_unique<AudioStream>()),
      receiveScratch_(std::make_unique<ReceiveScratch>()) {
  // Room for one entry per slot, so the map does not rehash while calls are added.
  audio_.reserve(kMaxSlots);
  delays_.maxKbps = phone.settings.maxkbps;
  delays_.initialDelay = phone.settings.initialDelay;
  delays_.maxDelay = phone.settings.maxDelay;
}

AudioBridge::~AudioBridge() = default;

void AudioBridge::Install() {
  phone_.SetAudioSink(this);
  phone_.SetMediaPump(this);
  phone_.AddSlotObserver(this);
  // Any startMedia hook installed earlier is kept and runs before the bridge's own.
  auto previous = phone_.calls().services.startMedia;
  phone_.calls().services.startMedia = [this, previous](CallSlot& slot) {
    if (previous) previous(slot);
    StartSlotAudio(slot);
  };
}

// --- settings ------------------------------------------------------------------

void AudioBridge::SetMaxkbps(uint32_t kbps) {
  // The rate never goes below kMinKbps. The floored value is what the settings and the pacer
  // receive.
  delays_.maxKbps = std::max(kbps, kMinKbps);
  phone_.settings.maxkbps = delays_.maxKbps;
  phone_.pacer().SetRate(delays_.maxKbps);
  // Both delays are recomputed from the new rate. The maximum is applied before the initial delay.
  const RateDelays target = DelaysForRate(delays_.maxKbps);
  SetMaxDelay(target.maxDelay);
  SetInitialDelay(target.initialDelay);
}

void AudioBridge::SetInitialDelay(int ms) {
  ApplyInitialDelay(delays_, ms);
  phone_.settings.initialDelay = delays_.initialDelay;
}

void AudioBridge::SetMaxDelay(int ms) {
  // Changing the delay also recomputes the codec mask from the current rate, and swaps the
  // preferred codec for a usable one.
  phone_.codecMask = OwnCodecMask(delays_.maxKbps);
  phone_.settings.codec = UsablePreferredCodec(phone_.settings.codec);
  ApplyMaxDelay(delays_, ms);
  phone_.settings.maxDelay = delays_.maxDelay;
  // The call output and the receive rings are shared with the pump and the receive thread, so they
  // change only under the media lock.
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  callOutput_.SetMaxDelay(kCallOutputMaxDelayMs);
  for (auto& [callId, audio] : audio_) audio->receiveRing.Resize(SampleRing::kDefaultCapacity);
}

void AudioBridge::SetOutGain(bool on) { callOutput_.SetBoost(on); }

int AudioBridge::GetAudioStats(uint32_t callId, AudioStats* record) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  SlotAudio* audio = AudioOf(callId);
  // A null record is refused the same way as an unknown call.
  if (audio == nullptr || record == nullptr) return -1;
  *record = audio->stats;
  return 0;
}

int AudioBridge::GetReceiveDepth(uint32_t callId, int32_t* samples) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  SlotAudio* audio = AudioOf(callId);
  if (audio == nullptr || samples == nullptr) return -1;
  *samples = audio->unplayedAtArrival;
  return 0;
}

void AudioBridge::ResetStats(uint32_t callId) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  // Only the received count is reset; the other statistics keep running.
  if (SlotAudio* audio = AudioOf(callId)) audio->stats.received = 0;
}

int AudioBridge::GetSendFormat(uint32_t callId, int* codec, int* framesPerPacket) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  SlotAudio* audio = AudioOf(callId);
  if (audio == nullptr) return -1;
  *codec = audio->codec;
  *framesPerPacket = audio->framesPerPacket;
  return 0;
}

// --- voice recorder ------------------------------------------------------------

int AudioBridge::StartVoiceRecording(const std::string& path) {
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // The lock is released before waking the timer, so the woken pump does not wait on it.
    if (recorder_.Start(path) != 0) return -1;
  }
  // The pump may be asleep with nothing to do: it has work now.
  phone_.WakeTimer();
  return 0;
}

void AudioBridge::StopVoiceRecording() {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  recorder_.Stop();
}

bool AudioBridge::voiceRecording() {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  return recorder_.recording();
}

// --- slots ---------------------------------------------------------------------

SlotAudio* AudioBridge::AudioOf(uint32_t callId) {
  const auto found = audio_.find(callId);
  return found == audio_.end() ? nullptr : found->second.get();
}

void AudioBridge::StartSlotAudio(CallSlot& slot) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  if (!slot.CarriesAudio()) return;
  // Each voice or video slot counts once, and a video or conference slot counts once more. For
  // example, one voice call plus one video call gives 1 + 2 = 3.
  int mediaSlots = 0;
  for (int i = 0; i < phone_.slotCount(); ++i) {
    const CallSlot& s = phone_.slot(i);
    mediaSlots += s.CarriesVoiceOrVideo() ? 1 : 0;
    mediaSlots += s.Carries(BEARER_VIDEO) || s.Carries(BEARER_CONFERENCE) ? 1 : 0;
  }
  // The result is stored in the shared settings as well as in this slot's audio, so the latest
  // start decides the global value.
  phone_.settings.framesPerPacket = FramesPerPacket(delays_.maxKbps, slot.codec, mediaSlots);
  SlotAudio* audio = AudioOf(slot.callId);
  if (audio == nullptr) {
    // The first start creates the slot's audio. A later start keeps its rings and statistics and
    // changes only the codec and the packet size.
    audio_[slot.callId] = MakeSlotAudio(slot.codec, phone_.settings.framesPerPacket);
  } else {
    audio->codec = slot.codec;
    audio->framesPerPacket = phone_.settings.framesPerPacket;
  }
}

void AudioBridge::OnBearersEnded(CallSlot& slot, uint32_t) {
  // Called under mediaLock with the slot's remaining bearers.
  if (!slot.CarriesAudio()) audio_.erase(slot.callId);
}

// --- receive thread --------------------------------------------------------------

void AudioBridge::OnAudioPacket(CallSlot& slot, const AudioPacketInfo& info, const uint8_t* payload,
                                int payloadLength) {
  SlotAudio* audio = AudioOf(slot.callId);
  // Packets for a call that has no audio state are dropped.
  if (audio == nullptr) return;
  ReceivedAudio packet;
  packet.codec = info.codec;
  packet.sequence = info.header34;
  packet.datagramLength = info.datagramLength;
  packet.payload = payload;
  packet.payloadLength = payloadLength;
  // A held call's packets are still processed, but are marked as carrying no audio.
  const bool carriesAudio = slot.CarriesAudio() && !slot.audioMutedByHold;
  ReceiveAudioPacket(*audio, packet, carriesAudio, phone_.Now(), *receiveScratch_);
}

// --- send/timer thread -------------------------------------------------------------

bool AudioBridge::Needed() {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  // A running recording keeps the pump alive even with no calls.
  if (recorder_.recording()) return true;
  for (int i = 0; i < phone_.slotCount(); ++i) {
    if (SendsAudio(phone_.slot(i))) return true;
  }
  return false;
}

int AudioBridge::DescribeSlots() {
  const int count = phone_.slotCount();
  for (int i = 0; i < count; ++i) {
    const CallSlot& slot = phone_.slot(i);
    // Entries follow table positions, and only the first count entries are refreshed.
    StreamSlot& s = slots_[i];
    s.audio = AudioOf(slot.callId);
    s.callId = slot.callId;
    s.sends = SendsAudio(slot);
    s.conferenceMember = slot.Carries(BEARER_CONFERENCE);
    // Call control may change the codec when the call connects.
    if (s.audio != nullptr) s.audio->codec = slot.codec;
  }
  return count;
}

bool AudioBridge::OpenCapture() {
  if (capture_.Open(kStreamRate, kBlockSamples, kCaptureBufferMs) != 0) return false;
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  // The stream receives the slot description under the same lock that guards audio_.
  stream_->CaptureOpened(slots_, DescribeSlots());
  return true;
}

void AudioBridge::Pump() {
  // Periodic engine work runs even when the capture device cannot be opened.
  phone_.RunPeriodicWork();
  if (!OpenCapture()) {
    SleepMs(kIdleSleepMs);  // retried while audio is needed; calls stay up without sound
    return;
  }
  RunCapturedBlocks();
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // The stream is told first, under the lock, and only then is the device closed.
    stream_->CaptureClosed();
  }
  capture_.Close();
}

void AudioBridge::RunCapturedBlocks() {
  int16_t block[kBlockSamples];
  // The loop ends when the engine stops, or when no slot sends and nothing is being recorded.
  while (!phone_.stopping() && Needed()) {
    phone_.RunPeriodicWork();
    const int got = capture_.Read(block, kBlockSamples);
    // A closed device ends the run; Pump then closes the stream and the device.
    if (got == kCaptureNotOpen) return;
    // A quiet block still plays and keeps stream time; only its sending is
    // skipped (the stream decides per slot).
    if (got < 0 && got != kCaptureSilent) {
      SleepUntilNextBlock();
      continue;
    }
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // The slots are described again for every block, because calls can start, hold or end between
    // blocks. The bridge itself is the packet sender, reached through SendAudioPacket.
    stream_->ProcessBlock(block, got == kCaptureSilent, capture_.clockMs(), slots_, DescribeSlots(), *this,
                          &callOutput_);
    if (recorder_.recording()) {
      // A quiet block is not sent, but it is part of the recording's time.
      if (got == kCaptureSilent) std::fill(block, block + kBlockSamples, int16_t{0});
      recorder_.Write(block, kBlockSamples, kStreamRate);
    }
  }
}

void AudioBridge::SleepUntilNextBlock() {
  // The capture clock has counted every block collected, so the next one is
  // complete a block's duration after it. Waking then, not on a fixed beat,
  // keeps the playout evenly spaced and saves the wake-ups in between.
  constexpr int kBlockMs = kBlockSamples * 1000 / kStreamRate;
  // With 40 ms blocks, a capture clock of 1000 and a current time of 1030, due is 10 and the pump
  // sleeps 10 ms. An overdue block sleeps 1 ms, and the sleep never exceeds one block.
  const int32_t due = TickDiff(capture_.clockMs() + kBlockMs, phone_.Now());
  SleepMs(std::clamp<int32_t>(due, 1, kBlockMs));
}

void AudioBridge::SendAudioPacket(uint32_t callId, const uint8_t* data, int length) {
  phone_.SendToCall(callId, data, length);
}
