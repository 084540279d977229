#pragma once
// Test helpers for several lines: engines whose microphones play a tone and
// whose loudspeakers write WAV files, calls between them on loopback, and
// what each side heard.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/audio_test_util.h"
#include "engine/audio_bridge.h"
#include "engine/call_hold.h"
#include "engine/keypad_keys.h"
#include "engine/reliable_send.h"
#include "engine/text_services_test_util.h"

namespace lines_test {

using text_test::TextClient;

constexpr int kToneSeconds = 20;

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (done()) return true;
    SleepMs(10);
  }
  return false;
}

// A client whose microphone plays a tone of its own and whose call output
// is written to "<name>-call.wav" in the folder.
struct Line {
  // onEvent, when given, sees every event on the engine's thread.
  Line(const TempDir& dir, const std::string& name, const char* number, double toneHz,
       std::function<void(const EngineEvent&)> onEvent = nullptr)
      : client(number), heardPath(dir.File(name + "-call.wav")) {
    client.events.onEvent = std::move(onEvent);
    const std::string tone = dir.File(name + "-tone.wav");
    EXPECT_TRUE(WriteWav(tone, kStreamRate, Sine(kStreamRate * kToneSeconds, 8000, toneHz, kStreamRate)));
    EXPECT_EQ(client.phone.capture().SelectByName("file:" + tone), 0);
    EXPECT_EQ(client.phone.SelectPlayDevice("file:" + dir.File(name + ".wav")), 0);
    client.phone.settings.autoanswer = 2;
    client.phone.settings.cfnaWait = 0;
    client.Open();
  }
  tPhone& phone() { return client.phone; }
  CallHold& hold() { return client.phone.hold(); }

  // Calls the other line directly and waits until both sides talk; the
  // call id at this side, 0 when the call did not start.
  uint32_t Call(Line& callee) {
    const int started = client.events.Count(EV_CALLSTARTED);
    const int answered = callee.client.events.Count(EV_CALLSTARTED);
    if (phone().calls().StartCall(callee.client.Address(), "", BEARER_VOICE, "", 0, 0) != 0) return 0;
    if (!client.events.WaitFor(EV_CALLSTARTED, started + 1, 15000)) return 0;
    if (!callee.client.events.WaitFor(EV_CALLSTARTED, answered + 1, 5000)) return 0;
    if (!WaitUntil([&] { return phone().calls().state() == SETUP_IDLE; })) return 0;
    return CallWith(callee);
  }
  // A video call (which talks too) to the other line, answered there; the
  // call id at this side, 0 when the call did not start.
  uint32_t VideoCall(Line& callee) {
    callee.client.events.answer = [](const EngineEvent& e) { return intptr_t{e.code == EV_VIDEOQUERY ? 1 : 0}; };
    const int ringing = callee.client.events.Count(EV_INCOMINGSETUP);
    if (phone().calls().StartCall(callee.client.Address(), "", BEARER_VIDEO, "", 0, 0) != 0) return 0;
    if (!callee.client.events.WaitFor(EV_INCOMINGSETUP, ringing + 1, 10000)) return 0;
    if (callee.phone().calls().AnswerSetup(true, 0) != 1) return 0;
    if (!WaitUntil([&] { return CallWith(callee) != 0 && callee.CallWith(*this) != 0; }, 10000)) return 0;
    if (!WaitUntil([&] { return phone().calls().state() == SETUP_IDLE && callee.phone().calls().state() == SETUP_IDLE; }))
      return 0;
    return CallWith(callee);
  }
  // The id of this side's call with the other line, 0 when none.
  uint32_t CallWith(const Line& other) {
    for (const CallSlot& slot : phone().Calls()) {
      if (EndpointPort(slot.peer) == other.client.phone.port()) return slot.callId;
    }
    return 0;
  }
  int HoldStateWith(const Line& other) { return hold().GetHoldState(CallWith(other)); }
  uint32_t Received(const Line& other) {
    AudioStats stats;
    return phone().audio().GetAudioStats(CallWith(other), &stats) == 0 ? stats.received : 0;
  }
  // Whether audio packets from the other line keep arriving.
  bool Hears(const Line& other, int ms = 600) {
    const uint32_t before = Received(other);
    SleepMs(ms);
    return Received(other) > before;
  }
  // What the call output wrote so far. The output is closed (which
  // finishes the file) and read under the media lock: the media pump's next
  // block would open the output anew, and a new opening empties the file.
  std::vector<int16_t> Heard() {
    std::lock_guard<std::recursive_mutex> lock(phone().mediaLock());
    phone().callOutput().Stop();
    return ReadWavSamples(heardPath);
  }

  TextClient client;
  std::string heardPath;
};

// The loud stretches of what was heard: 100 ms windows above the level.
inline std::vector<bool> LoudWindows(const std::vector<int16_t>& samples, double rms = 1000) {
  const size_t window = kStreamRate / 10;
  std::vector<bool> loud;
  for (size_t start = 0; start + window <= samples.size(); start += window) {
    loud.push_back(Rms(samples.data() + start, window) > rms);
  }
  return loud;
}

// The longest quiet run (in windows) between the first and the last loud
// window.
inline int LongestGap(const std::vector<bool>& loud) {
  int first = -1, last = -1;
  for (size_t i = 0; i < loud.size(); ++i) {
    if (!loud[i]) continue;
    if (first < 0) first = static_cast<int>(i);
    last = static_cast<int>(i);
  }
  int longest = 0, run = 0;
  for (int i = first; i >= 0 && i <= last; ++i) {
    run = loud[static_cast<size_t>(i)] ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// A short looped WAV image for the hold sound.
inline std::vector<uint8_t> HoldSoundImage(const TempDir& dir) {
  const std::string path = dir.File("hold.wav");
  EXPECT_TRUE(WriteWav(path, 8000, Sine(8000, 4000, 440, 8000)));
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace lines_test
