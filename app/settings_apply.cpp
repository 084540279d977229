/*
 * Carries values read from the settings into the engine: the fields of phone.settings, the audio
 * bridge and capture gains, and the server session. ApplyStoredSettings reads through
 * ReadCallSettings into the caller's AppSettings or a local one, then hands the engine part to
 * ApplyEngineSettings. ApplyConnectionSettings is called on its own and merges a front end's
 * overrides with the stored port and server list. In ApplyEngineSettings the rate is set before
 * both delays, because SetMaxkbps resets the jitter values that the stored delays then replace.
 */
#include "app/settings_apply.h"

#include "audio/audio_capture.h"
#include "engine/audio_bridge.h"
#include "engine/phone.h"
#include "engine/server_session.h"

namespace {

// Stored numbers are unsigned; the engine's fields are int.
int AsInt(uint32_t value) { return static_cast<int>(value); }

}  // namespace

void ApplyEngineSettings(tPhone& phone, const EngineSettings& e, const EngineFeatures& features) {
  PhoneSettings& s = phone.settings;
  s.refuseMessage = e.refuseMessage;
  s.autoanswer = AsInt(e.autoanswer);
  s.autoacceptAll = AsInt(e.autoacceptAll);
  s.offlineCallSMS = AsInt(e.offlineCallSMS);
  // Keeps the codec within 0..31, so a stored 35 becomes 3.
  s.codec = AsInt(e.codec % 32);
  s.framesPerPacket = AsInt(e.framesPerPacket);
  // Without a built answering machine the stored flag is ignored and the machine stays off.
  s.amActive = features.answeringMachine ? AsInt(e.amActive) : 0;
  s.cfna = AsInt(e.cfna);
  s.cfnaWait = AsInt(e.cfnaWait);
  s.cfnaNumber = e.cfnaNumber;
  s.clir = AsInt(e.clir);
  s.refuseClir = AsInt(e.refuseClir);
  s.useDirectDraw = AsInt(e.useDirectDraw);
  s.brightness = AsInt(e.brightness);
  s.contrast = AsInt(e.contrast);
  s.autoIPAddress = AsInt(e.autoIPAddress);
  s.ipAddress = e.ipAddress;
  s.amMsg = e.amMsg;

  AudioBridge& audio = phone.audio();
  // Gains act as on/off switches here: any stored value other than 0 turns them on.
  audio.SetOutGain(e.outGain != 0);
  phone.capture().SetBoost(e.inGain != 0);
  // The rate first: it sets the jitter defaults, which the stored delays
  // then replace, and recomputes the own codec mask (dropping the preferred
  // codec to 0 when it does not work here).
  audio.SetMaxkbps(e.maxkbps);
  audio.SetMaxDelay(AsInt(e.maxDelay));
  audio.SetInitialDelay(AsInt(e.initialDelay));
}

void ApplyStoredSettings(tPhone& phone, const Settings& settings, const std::string& programDir,
                         const EngineFeatures& features, AppSettings* read) {
  // Used when the caller does not want the values that were read.
  AppSettings local;
  AppSettings& values = read != nullptr ? *read : local;
  ReadCallSettings(settings, programDir, &values);
  ApplyEngineSettings(phone, values.engine, features);
}

void ApplyConnectionSettings(tPhone& phone, const EngineSettings& stored, const ConnectionOverrides& overrides) {
  PhoneSettings& s = phone.settings;
  // An override of 0 or more wins; otherwise the stored port is taken only when it fits 16 bits,
  // so a stored 70000 leaves the port unchanged.
  if (overrides.port >= 0) {
    s.port = static_cast<uint16_t>(overrides.port);
  } else if (stored.port <= 65535) {
    s.port = static_cast<uint16_t>(stored.port);
  }
  s.forcePort = static_cast<int>(stored.forcePort);
  s.servers = overrides.servers.empty() ? stored.servers : overrides.servers;
  s.username = stored.username;
  s.userStatus = static_cast<int>(stored.userStatus);
  // The session receives the same server list and name just placed in phone.settings.
  phone.session().SetServers(s.servers.get());
  phone.session().SetUserName(s.username.get());
}
