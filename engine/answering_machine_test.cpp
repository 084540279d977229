// The answering machine between two real engines: the caller hears the
// greeting and the beep, what it says afterwards is the message. The file
// format, the length cap and the message's name are checked on one engine
// without waiting out a minute.

#include "engine/answering_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "audio/audio_packet.h"
#include "audio/audio_test_util.h"
#include "audio/gsm_recorder.h"
#include "audio/wav_decoder.h"
#include "engine/audio_bridge.h"
#include "engine/call_control.h"
#include "engine/text_services_test_util.h"

namespace {

// Under a sanitizer the engines run several times slower than real time:
// what was heard is then not compared with what was played.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRealTimeAudio = false;
#else
constexpr bool kRealTimeAudio = true;
#endif

using text_test::TextClient;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// An MS-GSM file of a tone, as the greeting and the beep are.
void WriteGsmTone(const std::string& path, double hz, int ms) {
  GsmRecorder recorder;
  ASSERT_EQ(recorder.Start(path), 0);
  const std::vector<int16_t> tone = Sine(8 * ms, 12000, hz, 8000);
  ASSERT_EQ(recorder.Write(tone.data(), static_cast<int>(tone.size()), 8000), 0);
  recorder.Stop();
}

// Energy of the samples at one frequency (Goertzel) relative to all of it.
double ShareAt(const int16_t* s, size_t n, double hz, int rate, double minRms) {
  const double coefficient = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0, energy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = s[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += static_cast<double>(s[i]) * s[i];
  }
  if (energy < n * minRms * minRms) return 0;  // quiet
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / static_cast<double>(n) / energy;
}

// Loud 20 ms blocks whose sound is mostly the tone, and where the first one
// lies (in blocks, -1 when none).
struct ToneBlocks {
  int count = 0;
  int first = -1;
};
ToneBlocks BlocksOf(const std::vector<int16_t>& heard, double hz, int rate, double minRms = 500) {
  ToneBlocks found;
  const size_t block = static_cast<size_t>(rate / 50);
  for (size_t at = 0, index = 0; at + block <= heard.size(); at += block, ++index) {
    if (ShareAt(heard.data() + at, block, hz, rate, minRms) < 0.5) continue;
    ++found.count;
    if (found.first < 0) found.first = static_cast<int>(index);
  }
  return found;
}

TEST(AnsweringMachineTest, CodedDurations) {
  EXPECT_EQ(CodedDurationMs(4, 3000 * 32), 60000);  // Speex 12.8: 20 ms frames of 32 bytes
  EXPECT_EQ(CodedDurationMs(4, 2999 * 32 + 31), 59980);
  EXPECT_EQ(CodedDurationMs(0, 25 * 65), 1000);  // MS-GSM: 40 ms blocks of 65 bytes
  EXPECT_EQ(CodedDurationMs(12, 100), -1);
}

// One engine, a call slot answered by the machine with nothing to play:
// the message records at once, packets are handed in directly.
struct MachineOnOneEngine : ::testing::Test {
  TextClient bob{"1000002"};
  uint32_t callId = 0;
  std::string folder;

  void SetUp() override {
    bob.phone.settings.amMsg = std::string();
    bob.Open();
    folder = bob.folder + "/messages";
    bob.phone.answeringMachine().SetMessageFolder(folder);
    bob.phone.answeringMachine().SetBeepFile(bob.folder + "/no-beep.wav");
    {
      std::lock_guard<std::recursive_mutex> lock(bob.phone.mediaLock());
      const int slot = bob.phone.AddSlot(LoopbackEndpoint(9), "../../x/..\\evil", BEARER_VOICE, SLOT_INCOMING, "Eve");
      ASSERT_GE(slot, 0);
      callId = bob.phone.slot(slot).callId;
    }
    bob.phone.answeringMachine().AnswerWithMachine(callId);
    for (int i = 0; i < 300 && Path().empty(); ++i) SleepMs(10);
    ASSERT_FALSE(Path().empty());
  }
  std::string Path() { return bob.phone.answeringMachine().MessagePath(callId); }
  int Record(int codec, const std::vector<uint8_t>& payload) {
    std::lock_guard<std::recursive_mutex> lock(bob.phone.mediaLock());
    return bob.phone.answeringMachine().RecordIncoming(callId, codec, payload.data(), static_cast<int>(payload.size()));
  }
};

TEST_F(MachineOnOneEngine, TheMessageStaysInItsFolderUnderASafeName) {
  const std::filesystem::path path(Path());
  EXPECT_EQ(path.parent_path().string(), folder);
  // The number a peer gave is cleaned; the name a peer gave plays no part.
  const std::string name = path.filename().string();
  EXPECT_NE(name.find(" _ ______x____evil.wav"), std::string::npos) << path;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(MachineOnOneEngine, ASpeexMessageEndsAfterSixtySeconds) {
  const std::string path = Path();
  const std::vector<uint8_t> frame(32, 0x5A);
  for (int i = 0; i < 2999; ++i) ASSERT_EQ(Record(4, frame), kRecordGoesOn) << i;
  EXPECT_EQ(Record(4, frame), kRecordFull);
  EXPECT_EQ(Record(12, frame), kRecordBadCodec);

  // The receive path ends the call at the cap; here the slot is let go.
  bob.phone.ReleaseLocal(nullptr, BEARER_ALL);
  EXPECT_TRUE(bob.events.WaitFor(EV_VOICEMESSAGE, 1, 2000).has_value());
  const std::vector<uint8_t> file = ReadBytes(path);
  ASSERT_EQ(file.size(), 160u + 3000u * 32u);
  EXPECT_EQ(Le32At(file, 4), file.size() - 8);
  EXPECT_EQ(Le32At(file, 16), 18u + 114u);
  EXPECT_EQ(file[20] | (file[21] << 8), 0xA109);
  EXPECT_EQ(std::string(file.begin() + 152, file.begin() + 156), "data");
  EXPECT_EQ(Le32At(file, 156), 3000u * 32u);
  EXPECT_EQ(WavDurationMs(path), 60000);
}

TEST_F(MachineOnOneEngine, PacketsOfAnotherCodecAreNotMixedIn) {
  const std::string path = Path();
  ASSERT_EQ(Record(0, std::vector<uint8_t>(65 * 2, 1)), kRecordGoesOn);
  ASSERT_EQ(Record(4, std::vector<uint8_t>(32, 1)), kRecordGoesOn);
  bob.phone.ReleaseLocal(nullptr, BEARER_ALL);
  EXPECT_EQ(ReadBytes(path).size(), 48u + 130u);
  EXPECT_EQ(WavDurationMs(path), 80);
}

// Alice calls, nobody answers at bob's: the machine takes the call.
struct MachineCall : ::testing::Test {
  TempDir dir;
  TextClient alice{"1000001"}, bob{"1000002"};

  void SetUp() override {
    WriteGsmTone(dir.File("greeting.wav"), 500, 1000);
    WriteGsmTone(dir.File("beep.wav"), 1500, 400);
    ASSERT_TRUE(WriteWav(dir.File("talk.wav"), kStreamRate, Sine(kStreamRate * 20, 16000, 1000, kStreamRate)));
    ASSERT_EQ(alice.phone.capture().SelectByName("file:" + dir.File("talk.wav")), 0);
    ASSERT_EQ(alice.phone.SelectPlayDevice("file:" + dir.File("alice.wav")), 0);
    alice.phone.settings.codec = 0;  // MS-GSM: a message other programs read too
    ASSERT_EQ(bob.phone.capture().SelectByName(kNullDeviceName), 0);
    ASSERT_EQ(bob.phone.SelectPlayDevice(kNullDeviceName), 0);
    bob.phone.settings.amActive = 1;
    bob.phone.settings.cfnaWait = 1;
    bob.phone.settings.amMsg = dir.File("greeting.wav");
    bob.phone.answeringMachine().SetBeepFile(dir.File("beep.wav"));
    bob.phone.answeringMachine().SetMessageFolder(dir.File("Voice Messages"));
    alice.Open();
    bob.Open();
  }
};

TEST_F(MachineCall, TheCallerHearsTheGreetingAndBeepAndLeavesAMessage) {
  ASSERT_EQ(alice.phone.calls().StartCall(bob.Address(), "", BEARER_VOICE, "", 0, 0), 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_CALLSTARTED, 1, 15000));
  uint32_t bobCall = 0;
  for (int i = 0; i < 500 && bobCall == 0; ++i) {
    std::lock_guard<std::recursive_mutex> lock(bob.phone.mediaLock());
    if (bob.phone.slotCount() == 1) bobCall = bob.phone.slot(0).callId;
    if (bobCall == 0) SleepMs(10);
  }
  ASSERT_NE(bobCall, 0u);
  std::string path;
  for (int i = 0; i < 600 && path.empty(); ++i) {
    path = bob.phone.answeringMachine().MessagePath(bobCall);
    if (path.empty()) SleepMs(10);
  }
  ASSERT_FALSE(path.empty()) << "the greeting and beep never ended";
  SleepMs(5000);
  alice.phone.ReleaseCall(alice.phone.Calls()[0].callId, 0, BEARER_ALL);
  ASSERT_TRUE(bob.events.WaitFor(EV_VOICEMESSAGE, 1, 5000).has_value());
  // What alice heard: the greeting, then the beep. The output is closed
  // (which finishes the file) and read under the media lock, before a block
  // the media pump still plays opens it anew and so empties it.
  std::vector<int16_t> heard;
  {
    std::lock_guard<std::recursive_mutex> lock(alice.phone.mediaLock());
    alice.phone.callOutput().Stop();
    heard = ReadWavSamples(dir.File("alice-call.wav"));
  }
  const ToneBlocks greeting = BlocksOf(heard, 500, kStreamRate);
  const ToneBlocks beep = BlocksOf(heard, 1500, kStreamRate);
  if (kRealTimeAudio) {
    EXPECT_GE(greeting.count, 30) << "of 50 blocks of greeting";  // real time on a loaded machine
    EXPECT_GE(beep.count, 10) << "of 20 blocks of beep";
    EXPECT_LT(greeting.first, beep.first);
  }

  // The message: about five seconds of alice's tone in her codec.
  const std::vector<uint8_t> file = ReadBytes(path);
  ASSERT_GT(file.size(), 48u);
  EXPECT_EQ(file[20] | (file[21] << 8), 0x31) << "alice's codec";
  EXPECT_EQ(path.rfind(dir.File("Voice Messages/"), 0), 0u) << path;
  const int64_t ms = WavDurationMs(path);
  EXPECT_GE(ms, kRealTimeAudio ? 4500 : 2000);
  EXPECT_LE(ms, 5500);
  std::vector<int16_t> message;
  int rate = 0;
  ASSERT_EQ(DecodeWavToMono(file.data(), file.size(), &message, &rate), kWavOk);
  // The caller's echo gate keeps its microphone low for a while after the
  // greeting, so the tone arrives quiet; what counts is that it is there.
  if (kRealTimeAudio) {
    EXPECT_GE(BlocksOf(message, 1000, rate, 20).count, 200) << "of about 250 blocks of tone";
  }
  if (std::system("command -v ffprobe >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") == 0) {
    const std::string quoted = "'" + path + "'";
    const double probed = std::atof(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted).c_str());
    EXPECT_NEAR(probed * 1000, static_cast<double>(ms), 50);
    const double soxed = std::atof(Output("sox --i -D " + quoted + " 2>/dev/null").c_str());
    EXPECT_NEAR(soxed * 1000, static_cast<double>(ms), 50);
  }
}

// Bob's side of a call the machine took: its id once the machine has it.
uint32_t WaitForBobsCall(TextClient& bob) {
  for (int i = 0; i < 1500; ++i) {
    {
      std::lock_guard<std::recursive_mutex> lock(bob.phone.mediaLock());
      if (bob.phone.slotCount() == 1) return bob.phone.slot(0).callId;
    }
    SleepMs(10);
  }
  return 0;
}

size_t FilesIn(const std::string& folder) {
  std::error_code none;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(folder, none); !none && it != std::filesystem::directory_iterator();
       it.increment(none)) {
    ++n;
  }
  return n;
}

// Bob comes to the telephone while his machine still greets alice: the
// greeting stops, nothing is recorded, and the two talk as in any call.
TEST_F(MachineCall, PickingUpDuringTheGreetingMakesAnOrdinaryCall) {
  WriteGsmTone(dir.File("greeting.wav"), 500, 3000);
  ASSERT_TRUE(WriteWav(dir.File("bob-talk.wav"), kStreamRate, Sine(kStreamRate * 20, 16000, 700, kStreamRate)));
  ASSERT_EQ(bob.phone.capture().SelectByName("file:" + dir.File("bob-talk.wav")), 0);
  // Alice keeps quiet, so no echo gate at bob's holds his voice back.
  ASSERT_EQ(alice.phone.capture().SelectByName(kNullDeviceName), 0);
  ASSERT_EQ(alice.phone.calls().StartCall(bob.Address(), "", BEARER_VOICE, "", 0, 0), 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_CALLSTARTED, 1, 15000));
  const uint32_t bobCall = WaitForBobsCall(bob);
  ASSERT_NE(bobCall, 0u);
  // The machine has the call once the caller confirmed it; half a second
  // into the greeting bob presses the button.
  bool picked = false;
  for (int i = 0; i < 1000 && !picked; ++i) {
    SleepMs(10);
    picked = bob.phone.calls().AnswerSetup(true, 0) == 1;
  }
  ASSERT_TRUE(picked);
  EXPECT_TRUE(bob.phone.answeringMachine().MessagePath(bobCall).empty());
  EXPECT_EQ(bob.phone.calls().PickUpFromMachine(), 0) << "the machine let go of the call";
  SleepMs(4000);
  ASSERT_EQ(bob.phone.slotCount(), 1) << "the call goes on";
  alice.phone.ReleaseCall(alice.phone.Calls()[0].callId, 0, BEARER_ALL);
  ASSERT_TRUE(bob.events.WaitFor(EV_CALLENDED, 1, 5000).has_value());
  alice.phone.callOutput().Stop();
  EXPECT_FALSE(bob.events.WaitFor(EV_VOICEMESSAGE, 1, 200).has_value());
  EXPECT_EQ(FilesIn(dir.File("Voice Messages")), 0u) << "nothing was recorded";

  // Alice heard the start of the greeting, never the beep, then bob.
  const std::vector<int16_t> heard = ReadWavSamples(dir.File("alice-call.wav"));
  if (kRealTimeAudio) {
    EXPECT_LT(BlocksOf(heard, 500, kStreamRate).count, 100) << "of 150 blocks of greeting";
    EXPECT_EQ(BlocksOf(heard, 1500, kStreamRate).count, 0) << "the beep";
    EXPECT_GE(BlocksOf(heard, 700, kStreamRate, 100).count, 100) << "of about 200 blocks of bob";
  }
}

// Bob picks up while the machine records: what alice said so far is kept
// as a message with a finished header, and what she says afterwards is
// heard by bob, not recorded. Refusing the call does not pick it up.
TEST_F(MachineCall, PickingUpWhileRecordingKeepsWhatWasSaid) {
  ASSERT_EQ(alice.phone.calls().StartCall(bob.Address(), "", BEARER_VOICE, "", 0, 0), 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_CALLSTARTED, 1, 15000));
  const uint32_t bobCall = WaitForBobsCall(bob);
  ASSERT_NE(bobCall, 0u);
  std::string path;
  for (int i = 0; i < 600 && path.empty(); ++i) {
    path = bob.phone.answeringMachine().MessagePath(bobCall);
    if (path.empty()) SleepMs(10);
  }
  ASSERT_FALSE(path.empty());
  SleepMs(2000);
  EXPECT_EQ(bob.phone.calls().AnswerSetup(false, 0), 0);
  EXPECT_EQ(bob.phone.answeringMachine().MessagePath(bobCall), path) << "refusing does not pick up";
  ASSERT_EQ(bob.phone.calls().PickUpFromMachine(), 1);
  ASSERT_TRUE(bob.events.WaitFor(EV_VOICEMESSAGE, 1, 2000).has_value());
  const std::vector<uint8_t> kept = ReadBytes(path);
  ASSERT_GT(kept.size(), 48u);
  EXPECT_EQ(Le32At(kept, 4), kept.size() - 8);
  EXPECT_EQ(Le32At(kept, 44), kept.size() - 48);
  const int64_t ms = WavDurationMs(path);
  EXPECT_GE(ms, kRealTimeAudio ? 1500 : 500);
  EXPECT_LE(ms, 2600);

  SleepMs(2000);
  EXPECT_EQ(ReadBytes(path).size(), kept.size()) << "nothing more is recorded";
  AudioStats stats;
  ASSERT_EQ(bob.phone.audio().GetAudioStats(bobCall, &stats), 0) << "bob's call has audio";
  EXPECT_GT(stats.received, 0u);
  alice.phone.ReleaseCall(alice.phone.Calls()[0].callId, 0, BEARER_ALL);
  ASSERT_TRUE(bob.events.WaitFor(EV_CALLENDED, 1, 5000).has_value());
  EXPECT_FALSE(bob.events.WaitFor(EV_VOICEMESSAGE, 2, 200).has_value()) << "one message, not two";
}

}  // namespace
