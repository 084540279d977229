/*
 * Runs the answering machine for voice calls. For each answered call a worker thread streams the
 * greeting and then the beep as MS-GSM packets and reserves a message file. From then on the audio
 * sink writes each received payload into a WAV file, whose lengths are filled in when the message
 * ends. The messages_ map, keyed by call id and guarded by the phone's media lock, is the state
 * shared by the worker, the receive path, pick-up and shutdown. An entry goes from answering to
 * recording when Run gives it a path, and FinishMessage closes its file and removes it.
 */
#include "engine/answering_machine.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "audio/audio_packet.h"
#include "audio/codec_table.h"
#include "audio/wav_file.h"
#include "data/call_log.h"
#include "data/log_clock.h"
#include "data/voice_message_names.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "platform/sync.h"

namespace {

constexpr uint16_t kTagMsGsm = 0x0031;
constexpr int kGsmBlockBytes = 65;
constexpr int kGsmBlockMs = 40;
constexpr int kPlainHeaderBytes = 46;  // without the format's extra bytes

// Little-endian, as the RIFF format stores its lengths.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// "RIFF", the lengths to be fixed, the codec's whole wave format, "data".
int WriteMessageHeader(FILE* file, int codec, int* extraBytes) {
  uint8_t header[kPlainHeaderBytes + kCodecWaveFormatMaxBytes];
  const int formatBytes = CodecWaveFormatBytes(codec, header + 20, kCodecWaveFormatMaxBytes);
  // A format shorter than the 18-byte base is refused, and nothing is written.
  if (formatBytes < 18) return -1;
  std::memcpy(header, "RIFF", 4);
  PutLe32(header + 4, 0);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe32(header + 16, static_cast<uint32_t>(formatBytes));
  std::memcpy(header + 20 + formatBytes, "data", 4);
  PutLe32(header + 24 + formatBytes, 0);
  const size_t total = static_cast<size_t>(28 + formatBytes);
  *extraBytes = formatBytes - 18;
  return std::fwrite(header, 1, total, file) == total ? 0 : -1;
}

void FixMessageHeader(FILE* file, int extraBytes, uint32_t payloadBytes) {
  // Speex example: extraBytes 114 and 96000 payload bytes give a RIFF length of 160 + 96000 - 8,
  // and the data length lands at 42 + 114 = 156. Seek or write failures are ignored, leaving the
  // zero written at the start.
  const uint32_t headerBytes = static_cast<uint32_t>(kPlainHeaderBytes + extraBytes);
  uint8_t length[4];
  PutLe32(length, headerBytes + payloadBytes - 8);
  if (std::fseek(file, 4, SEEK_SET) == 0) std::fwrite(length, 1, 4, file);
  PutLe32(length, payloadBytes);
  if (std::fseek(file, 42 + extraBytes, SEEK_SET) == 0) std::fwrite(length, 1, 4, file);
}

}  // namespace

int64_t CodedDurationMs(int codec, uint64_t payloadBytes) {
  const CodecRow* row = CodecRowAt(codec);
  if (row == nullptr || row->codedBytesPerFrame <= 0) return -1;
  // A partial last frame is dropped: 2999*32+31 bytes count as 2999 frames. The PCM bytes are
  // converted to ms by *500/rate, that is /2 bytes per sample *1000, so 3000 Speex frames make
  // 60000 ms and 25 GSM blocks make 1000 ms.
  const uint64_t frames = payloadBytes / static_cast<uint64_t>(row->codedBytesPerFrame);
  return static_cast<int64_t>(frames * static_cast<uint64_t>(row->pcmBytesPerFrame) * 500u / row->sampleRate);
}

AnsweringMachine::AnsweringMachine(tPhone& phone) : phone_(phone) {}

AnsweringMachine::~AnsweringMachine() { OnEngineShutdown(); }

void AnsweringMachine::Install() {
  // Chains in front of the sink already installed: packets of calls without a message are passed
  // on to next_.
  next_ = phone_.audioSink();
  phone_.SetAudioSink(this);
  phone_.AddSlotObserver(this);
  phone_.AddShutdownStep(this);
  phone_.calls().services.answerWithMachine = [this](uint32_t callId) { AnswerWithMachine(callId); };
  phone_.calls().services.pickUpFromMachine = [this] { return PickUp(); };
}

void AnsweringMachine::SetMessageFolder(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  folder_ = folder;
}

void AnsweringMachine::SetBeepFile(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  beepFile_ = path;
}

void AnsweringMachine::AnswerWithMachine(uint32_t callId) {
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    if (phone_.FindSlotByCallId(callId) < 0) return;
    // The entry exists before the thread starts, so StillAnswering in Run sees it from the first
    // check.
    messages_[callId] = Message{};
  }
  // When shutdown has begun or no thread can be started, the entry is taken back so no message
  // waits for a worker that never runs.
  if (closing_ || !threads_.Start([this, callId] { Run(callId); })) {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    messages_.erase(callId);
  }
}

uint32_t AnsweringMachine::PickUp() {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  // The map's order is unspecified, so with several calls any of them may be picked. Calls whose
  // slot is gone or carries no voice are skipped.
  for (const auto& [callId, message] : messages_) {
    const int index = phone_.FindSlotByCallId(callId);
    if (index < 0 || !phone_.slot(index).Carries(BEARER_VOICE)) continue;
    const uint32_t picked = callId;
    // It ends as any call the person answered.
    phone_.slot(index).answeringMachine = false;
    // A call still in its greeting has no file, so nothing is kept; Run then finds the entry gone
    // and deletes the name it reserved. A call already recording keeps its message and posts the
    // event.
    FinishMessage(picked);
    return picked;
  }
  return 0;
}

std::string AnsweringMachine::MessagePath(uint32_t callId) const {
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const auto found = messages_.find(callId);
  return found == messages_.end() ? std::string() : found->second.path;
}

void AnsweringMachine::Run(uint32_t callId) {
  uint16_t sequence = 0;
  std::string beep;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // Copied under the lock, so the worker does not read beepFile_ while SetBeepFile changes it.
    beep = beepFile_.empty() ? phone_.programDir + "/Wavs/Beep.wav" : beepFile_;
  }
  const std::string greeting = phone_.settings.amMsg;
  // A greeting that cannot be sent is skipped; the beep still follows.
  if (!greeting.empty() && StillAnswering(callId)) StreamFile(callId, greeting, &sequence);
  // The result of StreamFile is ignored; the checks before and after each step decide whether to
  // go on.
  if (StillAnswering(callId)) StreamFile(callId, beep, &sequence);
  if (!StillAnswering(callId)) return;
  // The path is reserved outside the lock, since it touches the file system and the call log.
  const std::string path = NewMessagePath(callId);
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const auto found = messages_.find(callId);
  if (found == messages_.end() || !found->second.answering) {
    // The call ended or was picked up meanwhile: the reserved name goes.
    if (!path.empty()) unlink(path.c_str());
    return;
  }
  // From here RecordIncoming writes this call's packets. An empty path, when no file could be
  // reserved, leaves the call going on unrecorded, because RecordIncoming ignores entries without
  // a path.
  found->second.answering = false;
  found->second.path = path;
}

bool AnsweringMachine::StillAnswering(uint32_t callId) {
  // Checked before every packet, so a pick-up, a call end or shutdown stops the greeting within
  // one packet.
  if (closing_ || phone_.stopping()) return false;
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  const auto found = messages_.find(callId);
  return found != messages_.end() && found->second.answering && phone_.FindSlotByCallId(callId) >= 0;
}

bool AnsweringMachine::StreamFile(uint32_t callId, const std::string& path, uint16_t* sequence) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  // A missing, unreadable or unsupported file returns true, so Run goes on to the beep or to
  // recording as if it had been played.
  if (!file) return true;
  WavLayout layout;
  if (ParseWavFile(file.get(), &layout) != kWavOk) return true;
  const WavFormat& f = layout.format;
  // Sent as it is, as codec 0 packets: anything else is not sent at all.
  if (f.effectiveTag != kTagMsGsm || f.channels != 1 || f.sampleRate != 8000 || f.blockAlign != kGsmBlockBytes) {
    return true;
  }
  if (std::fseek(file.get(), static_cast<long>(layout.dataOffset), SEEK_SET) != 0) return true;
  // Example: framesPerPacket 2 gives 130-byte payloads covering 80 ms. A trailing remainder
  // shorter than one packet is not sent.
  const int frames = std::clamp(phone_.settings.framesPerPacket.load(), 1, kMaxFramesPerPacket);
  const size_t payloadBytes = static_cast<size_t>(frames * kGsmBlockBytes);
  uint8_t packet[kAudioHeaderBytes + kMaxFramesPerPacket * kGsmBlockBytes];
  uint64_t left = layout.dataBytes;
  uint32_t due = phone_.Now();
  while (left >= payloadBytes) {
    if (std::fread(packet + kAudioHeaderBytes, 1, payloadBytes, file.get()) != payloadBytes) break;
    left -= payloadBytes;
    if (!StillAnswering(callId)) return false;
    AudioHeader header;
    header.codec = 0;
    // The sequence is shared by greeting and beep, so the caller sees one continuous stream.
    header.sequence = (*sequence)++;
    header.captureClock = static_cast<uint16_t>(due);
    WriteAudioHeader(packet, header);
    phone_.SendToCall(callId, packet, static_cast<int>(kAudioHeaderBytes + payloadBytes));
    // Paced by our own clock, so the caller's jitter buffer sees real time.
    due += static_cast<uint32_t>(frames * kGsmBlockMs);
    // The wait is taken as a signed difference, so a wrapped clock still works and a late packet
    // is sent at once without sleeping.
    const int32_t wait = static_cast<int32_t>(due - phone_.Now());
    if (wait > 0) SleepMs(wait);
  }
  return true;
}

std::string AnsweringMachine::NewMessagePath(uint32_t callId) {
  std::string folder;
  std::string number;
  int logEntry = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
    // Slot data is copied under the lock; the file work below runs without it.
    folder = folder_.empty() ? phone_.dataDir + "/Voice Messages" : folder_;
    const int index = phone_.FindSlotByCallId(callId);
    if (index >= 0) {
      const CallSlot& slot = phone_.slot(index);
      number = slot.number;
      logEntry = slot.logEntries[BEARER_VOICE];
    }
  }
  std::error_code ignored;
  // Errors are ignored here; if the folder cannot be made, the reservation below fails and returns
  // a negative value.
  std::filesystem::create_directories(folder, ignored);
  // The message is named after its log entry (time and number as the log
  // keeps them), so the log viewer finds it from the entry.
  CallLog* log = phone_.calls().callLog;
  const LogClock& clock = log != nullptr ? log->clock() : SystemLogClock::Instance();
  LogEntry entry;
  // The log entry's time and number are used only when the entry can be read and has a time.
  // Otherwise the slot's number and the log clock's current time are used.
  const bool logged = log != nullptr && logEntry >= 0 && log->GetEntry(logEntry, &entry) == 0 && entry.time != 0;
  const uint32_t time = logged ? entry.time : clock.Now();
  if (logged) number = entry.number;
  std::string path;
  const int64_t taken = ReserveVoiceMessageFile(folder, clock, time, number, &path);
  if (taken < 0) return {};  // nothing can be written: the call goes on unrecorded
  // Another message had the entry's second: the entry moves with its message.
  if (logged && taken != time) {
    // Example: an entry at second T whose message had to take T+2 gets time T+2, and its movedBy
    // grows by 2.
    const uint32_t movedBy = static_cast<uint32_t>(taken - time);
    log->EditEntryLater(logEntry, [taken, movedBy](LogEntry* e) {
      e->time = static_cast<uint32_t>(taken);
      e->movedBy += movedBy;
    });
  }
  return path;
}

int AnsweringMachine::RecordIncoming(uint32_t callId, int codec, const uint8_t* payload, int length) {
  // Checked before the message lookup, so an out-of-table codec ends the call even before
  // recording starts.
  if (codec < 0 || codec >= kCodecCount) return kRecordBadCodec;
  const auto found = messages_.find(callId);
  if (found == messages_.end() || found->second.path.empty() || length <= 0) return kRecordGoesOn;
  Message& m = found->second;
  if (m.file == nullptr) {
    // The file is opened on the first packet, so a call that sends nothing leaves no file.
    m.file = std::fopen(m.path.c_str(), "wb");
    // A message that cannot be written is lost; the call goes on.
    if (m.file == nullptr) return kRecordGoesOn;
    if (WriteMessageHeader(m.file, codec, &m.extraBytes) != 0) {
      std::fclose(m.file);
      m.file = nullptr;
      // m.file stays null, so the next packet tries again and reopens the file from scratch.
      return kRecordGoesOn;
    }
    m.codec = codec;
  }
  // The file holds one codec: a packet of another would make it unreadable.
  if (codec != m.codec) return kRecordGoesOn;
  if (std::fwrite(payload, 1, static_cast<size_t>(length), m.file) == static_cast<size_t>(length)) {
    // A short write is not counted, so the header lengths cover only whole writes.
    m.payloadBytes += static_cast<uint32_t>(length);
  }
  // Full is returned for the packet that reaches 60000 ms and for every packet after it, as long
  // as the entry remains.
  return CodedDurationMs(codec, m.payloadBytes) >= kMaxMessageMs ? kRecordFull : kRecordGoesOn;
}

void AnsweringMachine::OnAudioPacket(CallSlot& slot, const AudioPacketInfo& info, const uint8_t* payload,
                                     int payloadLength) {
  // Calls without an entry, including ones finished or picked up, get ordinary call audio through
  // the next sink.
  if (messages_.find(slot.callId) == messages_.end()) {
    if (next_ != nullptr) next_->OnAudioPacket(slot, info, payload, payloadLength);
    return;
  }
  // The caller's audio is the message; nobody listens to it live.
  const int result = RecordIncoming(slot.callId, info.codec, payload, payloadLength);
  // FinishMessage inside EndCall removes the entry, so later packets of this call go to the next
  // sink.
  if (result == kRecordFull) EndCall(slot, CAUSE_REFUSED);
  if (result == kRecordBadCodec) EndCall(slot, CAUSE_NOCODEC);
}

void AnsweringMachine::EndCall(const CallSlot& slot, int cause) {
  // The peer is copied before the message is finished and the call released, so the release
  // message and ReleaseLocal use a value of their own.
  const Endpoint peer = slot.peer;
  FinishMessage(slot.callId);
  SignalMessage release;
  release.BeginMessage(kUdpMessageCapacity, MSG_RELEASE);
  release.AddByte(IE_CAUSE, static_cast<uint8_t>(cause));
  release.AddByte(IE_BEARER, BEARER_VOICE);
  phone_.SendMessage(peer, release);
  phone_.ReleaseLocal(&peer, BEARER_VOICE);
}

void AnsweringMachine::OnBearersEnded(CallSlot& slot, uint32_t endedMask) {
  // Only the voice bearer ending closes the message; other bearers of the same call leave it
  // recording.
  if ((endedMask & BearerBit(BEARER_VOICE)) != 0) FinishMessage(slot.callId);
}

void AnsweringMachine::FinishMessage(uint32_t callId) {
  const auto found = messages_.find(callId);
  if (found == messages_.end()) return;
  // The entry is moved out and erased before any file work, so a second FinishMessage for the call
  // returns at once.
  Message m = std::move(found->second);
  messages_.erase(found);
  if (m.file == nullptr) {
    // Nothing was said: the name reserved for the message goes again.
    if (!m.path.empty()) unlink(m.path.c_str());
    return;
  }
  FixMessageHeader(m.file, m.extraBytes, m.payloadBytes);
  std::fclose(m.file);
  // The event is posted only when bytes were recorded; a file opened but never written to still
  // gets its header fixed, without the event.
  if (m.payloadBytes > 0) phone_.events().Post(EV_VOICEMESSAGE, 0);
}

void AnsweringMachine::OnEngineShutdown() {
  // closing_ goes first, so workers stop at their next StillAnswering check. They are joined
  // before the messages are finished, so no Run can hand a path to an entry after this.
  closing_ = true;
  threads_.CloseAndJoin();
  std::lock_guard<std::recursive_mutex> lock(phone_.mediaLock());
  while (!messages_.empty()) FinishMessage(messages_.begin()->first);
}
