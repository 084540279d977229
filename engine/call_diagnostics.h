#pragma once
// One consistent copy of what the diagnostic windows show: the calls of the
// slot table with their audio statistics, the engine's send and receive
// rates and the server it is logged on to. Taken under the engine's
// mediaLock, so no reader ever looks at a slot while the engine's threads
// change it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_stats.h"
#include "engine/endpoint.h"

class tPhone;

struct CallDiagnostics {
  uint32_t callId = 0;
  std::string number;
  Endpoint peer{};
  uint8_t direction = 0;
  bool connected = false;
  uint32_t bearers = 0;
  // The audio this side sends and the statistics of what it receives;
  // hasAudio is false while the call carries no audio stream.
  bool hasAudio = false;
  int codec = 0;
  int framesPerPacket = 0;
  AudioStats audio;
};

struct EngineDiagnostics {
  uint32_t sentBytesPerSecond = 0;
  uint32_t receivedBytesPerSecond = 0;
  std::optional<Endpoint> server;  // set while logged on
  std::vector<CallDiagnostics> calls;  // in slot order
};

EngineDiagnostics TakeEngineDiagnostics(tPhone& phone);
// The call of that id in a snapshot, or null.
const CallDiagnostics* FindCall(const EngineDiagnostics& diagnostics, uint32_t callId);
// Starts the call's receive statistics afresh; -1 when there is no such call.
int ResetCallStatistics(tPhone& phone, uint32_t callId);

// The send bit rate of a codec in kbit/s: coded bytes of a packet and 35
// bytes of headers, per packet time. 0 for an unknown codec.
double SendKbps(int codec, int framesPerPacket);
