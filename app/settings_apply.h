#pragma once
// The one road by which stored settings reach the engine: the console client
// uses it at start, the desktop program after reading the settings at
// main-window creation and again whenever preferences change them. Whatever
// decides what a call does (codec, rate, jitter buffer, caller-id
// withholding, refusal text, forwarding, answer modes) goes through here, so
// no front end can forget one.

#include <string>

#include "app/settings_values.h"

class tPhone;

// Parts of the program that may not be built yet; a setting that needs one
// stays off without it, rather than promising a feature that does nothing.
struct EngineFeatures {
  // Without an answering machine an unanswered call would be "answered by
  // machine" into silence: `AMActive` is then not applied.
  bool answeringMachine = false;
};

// Hands the values to the engine in the order the program reads them: the
// preferred codec first, then the rate (which sets the transmit pacer, the
// jitter defaults and the own codec mask, recomputed from the codecs that
// really work), then the stored `MaxDelay` and `InitialDelay`. Call before
// the engine's socket opens, or from the thread that owns the settings.
void ApplyEngineSettings(tPhone& phone, const EngineSettings& settings, const EngineFeatures& features = {});

// Reads the call settings (ReadCallSettings) and applies them; the other
// members of *read (when not null) receive what was read.
void ApplyStoredSettings(tPhone& phone, const Settings& settings, const std::string& programDir,
                         const EngineFeatures& features = {}, AppSettings* read = nullptr);

// A front end's own start options that win over the stored values.
struct ConnectionOverrides {
  int port = -1;        // -1: the stored port
  std::string servers;  // empty: the stored server list
};

// Where and as whom the engine connects: its first port, the server list,
// the user name and the online status, handed to the engine and its server
// session. Call before the engine's socket opens.
void ApplyConnectionSettings(tPhone& phone, const EngineSettings& stored, const ConnectionOverrides& overrides);
