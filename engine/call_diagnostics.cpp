/*
 * Builds the diagnostics snapshot and answers questions about it. Rates and the server are read
 * from the phone first. Each slot is then copied with its send format and receive statistics while
 * mediaLock is held.
 */
#include "engine/call_diagnostics.h"

#include <mutex>

#include "audio/codec_table.h"
#include "engine/audio_bridge.h"
#include "engine/phone.h"
#include "engine/server_session.h"

namespace {

// The packet's own header and the network headers of one audio packet.
constexpr int kAudioPacketOverheadBytes = 35;

}  // namespace

EngineDiagnostics TakeEngineDiagnostics(tPhone& phone) {
  EngineDiagnostics out;
  const uint32_t now = phone.Now();
  // Both meters are read at the same now, so the two rates describe one moment.
  out.sentBytesPerSecond = phone.sentMeter().Value(now);
  out.receivedBytesPerSecond = phone.receivedMeter().Value(now);
  if (phone.session().loggedOn()) out.server = phone.serverEndpoint();

  std::lock_guard<std::recursive_mutex> lock(phone.mediaLock());
  for (int i = 0; i < phone.slotCount(); ++i) {
    const CallSlot& slot = phone.slot(i);
    CallDiagnostics call;
    call.callId = slot.callId;
    call.number = slot.number;
    call.peer = slot.peer;
    call.direction = slot.direction;
    call.connected = slot.connected;
    call.bearers = slot.bearers;
    // The bridge takes the same (recursive) lock: slots and statistics are
    // one picture.
    call.hasAudio = phone.audio().GetSendFormat(slot.callId, &call.codec, &call.framesPerPacket) == 0 &&
                    phone.audio().GetAudioStats(slot.callId, &call.audio) == 0;
    out.calls.push_back(call);
  }
  return out;
}

const CallDiagnostics* FindCall(const EngineDiagnostics& diagnostics, uint32_t callId) {
  for (const CallDiagnostics& call : diagnostics.calls) {
    if (call.callId == callId) return &call;
  }
  return nullptr;
}

int ResetCallStatistics(tPhone& phone, uint32_t callId) {
  std::lock_guard<std::recursive_mutex> lock(phone.mediaLock());
  if (phone.FindSlotByCallId(callId) < 0) return -1;
  phone.audio().ResetStats(callId);
  return 0;
}

double SendKbps(int codec, int framesPerPacket) {
  const CodecRow* row = CodecRowAt(codec);
  if (row == nullptr || framesPerPacket <= 0 || row->pcmBytesPerFrame <= 0) return 0;
  const double packetBytes = row->codedBytesPerFrame * framesPerPacket + kAudioPacketOverheadBytes;
  // The factor 16 is 8 bits per byte times 2 bytes per 16-bit sample, and 0.001 turns bit/s into
  // kbit/s. Example: 8000 Hz, 320 PCM and 33 coded bytes per frame, one frame per packet:
  // 68*8000*16/320*0.001 = 27.2.
  return packetBytes * row->sampleRate * 16 / (row->pcmBytesPerFrame * framesPerPacket) * 0.001;
}
