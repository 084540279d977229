// Whole video calls: two engines with test-pattern cameras call each other
// through a relay that can lose packets; the pictures that arrive are
// compared with the pattern, and the statistics with what the relay did.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_capture.h"
#include "audio/audio_devices.h"
#include "engine/text_services_test_util.h"
#include "engine/udp_relay_test_util.h"
#include "engine/video_bridge.h"
#include "video/test_pattern_camera.h"
#include "video/test_pattern_test_util.h"

namespace {

using text_test::Received;
using text_test::ScriptPeer;
using text_test::TextClient;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (done()) return true;
    SleepMs(10);
  }
  return done();
}

bool IsVideoToCallee(bool toB, const std::vector<uint8_t>& bytes) {
  return toB && bytes.size() > 5 && bytes[0] == MSG_VIDEODATA;
}

struct VideoCall : ::testing::Test {
  TextClient alice{"1000001"}, bob{"1000002"};
  uint32_t aliceCall = 0, bobCall = 0;

  void SetUp() override {
    for (TextClient* client : {&alice, &bob}) {
      ASSERT_EQ(client->phone.capture().SelectByName(kNullDeviceName), 0);
      ASSERT_EQ(client->phone.SelectPlayDevice(kNullDeviceName), 0);
      client->phone.video().SelectCamera(kTestPatternCameraName);
    }
    // Bob takes video calls: he answers the ring and the video question.
    bob.events.answer = [](const EngineEvent& e) { return e.code == EV_VIDEOQUERY ? intptr_t{1} : intptr_t{0}; };
    bob.events.onEvent = [this](const EngineEvent& e) {
      if (e.code == EV_INCOMINGSETUP) bobAnswers_ = true;
    };
    alice.Open();
    bob.Open();
  }

  void TearDown() override {
    if (aliceCall != 0) alice.phone.ReleaseCall(aliceCall, 0, BEARER_ALL);
  }

  void CallBob(LossyRelay& relay) {
    ASSERT_EQ(alice.phone.calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(relay.port()), "", BEARER_VIDEO, "",
                                            0, 0),
              0);
    ASSERT_TRUE(WaitUntil([&] { return bobAnswers_.load(); }, 15000));
    ASSERT_EQ(bob.phone.calls().AnswerSetup(true, 0), 1);
    ASSERT_TRUE(alice.events.WaitFor(EV_VIDEOSTARTED, 1, 15000));
    ASSERT_TRUE(bob.events.WaitFor(EV_VIDEOSTARTED, 1, 15000));
    aliceCall = alice.phone.Calls().at(0).callId;
    bobCall = bob.phone.Calls().at(0).callId;
  }

  VideoStats BobStats() {
    VideoStats stats;
    EXPECT_EQ(bob.phone.video().GetVideoStats(bobCall, &stats), 0);
    return stats;
  }

  // Waits for bob to show `frames` more pictures; returns the last.
  VideoPicture BobSees(uint32_t frames) {
    VideoPicture picture;
    VideoPicture newer;
    uint32_t first = 0;
    bool started = false;
    WaitUntil(
        [&] {
          if (bob.phone.video().TakePicture(bobCall, picture.shown, &newer) == 1) {
            picture = newer;
            if (!started) first = picture.shown - 1, started = true;
          }
          return started && picture.shown - first >= frames;
        },
        30000);
    return picture;
  }

  std::atomic<bool> bobAnswers_{false};
};

TEST_F(VideoCall, PicturesCrossBothWaysAndMatchThePattern) {
  LossyRelay relay(bob.phone.port(), 1);
  CallBob(relay);

  const VideoPicture seen = BobSees(20);
  ASSERT_EQ(seen.image.width, kQcifWidth);
  ASSERT_EQ(seen.image.height, kQcifHeight);
  // The camera takes 30 pictures a second; the call is a few seconds old.
  const PatternMatch match = FindInPattern(seen.image, 30 * 60);
  EXPECT_GT(match.psnr, 28.0) << "best pattern picture " << match.index;

  // Alice sees Bob's camera as well.
  VideoPicture aliceSees;
  ASSERT_TRUE(WaitUntil([&] { return alice.phone.video().TakePicture(aliceCall, 0, &aliceSees) == 1; }, 15000));
  EXPECT_GT(FindInPattern(aliceSees.image, 30 * 60).psnr, 28.0);

  // A clean path: every packet counted, nothing lost, every frame whole.
  const VideoStats stats = BobStats();
  EXPECT_GT(stats.received, 20u);
  EXPECT_EQ(stats.lost, 0u);
  EXPECT_EQ(stats.framesLost, 0u);
  EXPECT_EQ(stats.duplicated, 0u);
  EXPECT_EQ(stats.outOfOrder, 0u);
  EXPECT_GE(stats.framesOk, 20u);
  EXPECT_GE(stats.keyFramesOk, 1u);
  EXPECT_GT(stats.rxRate, 0u);
  EXPECT_EQ(stats.quality, 5u);

  // The compressor is restarted at the key-frame interval, within the budget
  // of one video call at the default 100 kbit/s.
  EXPECT_EQ(alice.phone.video().budget().dataRate, 6000);
  EXPECT_EQ(alice.phone.video().budget().frameRate, 10);
  EXPECT_GE(alice.phone.video().keyFramesSent(), 1u);
  VideoImage local;
  EXPECT_TRUE(alice.phone.video().LocalPicture(&local));
}

TEST_F(VideoCall, StatisticsAgreeWithTheRelayOnALossyPath) {
  LossyRelay::Faults faults;
  faults.drop = 0.05;
  LossyRelay relay(bob.phone.port(), 20261216, faults);
  std::atomic<int> videoPackets{0};
  relay.SetScope([&](bool toB, const std::vector<uint8_t>& bytes) {
    if (!IsVideoToCallee(toB, bytes)) return false;
    ++videoPackets;
    return true;
  });
  CallBob(relay);
  // Loss is counted inside frames that span several packets: once the path
  // was measured, alice sends as over a path of 300 bytes.
  ASSERT_TRUE(WaitUntil([&] { return alice.phone.Calls().at(0).peerPathSize > kDefaultPathSize; }, 10000));
  {
    std::lock_guard<std::recursive_mutex> lock(alice.phone.mediaLock());
    alice.phone.slot(0).peerPathSize = 300;
  }
  BobSees(30);
  const VideoStats stats = BobStats();
  const int dropped = relay.dropped();
  ASSERT_GT(dropped, 0);
  // Packets still on their way when the record was read are not counted yet.
  const int unaccounted = videoPackets.load() - dropped - static_cast<int>(stats.received);
  EXPECT_GE(unaccounted, 0);
  EXPECT_LE(unaccounted, 40);
  // A lost last fragment shows only as a lost frame; any other as a
  // missing fragment as well.
  EXPECT_GT(stats.lost, 0u);
  EXPECT_LE(static_cast<int>(stats.lost), dropped);
  EXPECT_GT(stats.framesLost, 0u);
  EXPECT_LE(static_cast<int>(stats.framesLost), dropped);
  EXPECT_EQ(stats.duplicated, 0u);
  // Frames after a loss are hidden until a key frame, yet the picture goes on.
  EXPECT_GT(stats.keyFramesOk, 1u);
}

TEST_F(VideoCall, PictureRecoversAfterALostKeyFrameWithinTheRestartInterval) {
  LossyRelay::Faults faults;
  faults.drop = 1.0;
  LossyRelay relay(bob.phone.port(), 7, faults);
  // Drops every packet of one key frame, chosen once armed.
  struct Victim {
    std::atomic<bool> armed{false};
    std::atomic<int> frame{-1};
  };
  auto victim = std::make_shared<Victim>();
  relay.SetScope([victim](bool toB, const std::vector<uint8_t>& bytes) {
    if (!IsVideoToCallee(toB, bytes) || !victim->armed) return false;
    int expected = -1;
    if (bytes[4] == 1 && bytes[5] == 0) victim->frame.compare_exchange_strong(expected, bytes[3]);
    return victim->frame.load() == bytes[3];
  });
  CallBob(relay);
  BobSees(5);
  victim->armed = true;
  ASSERT_TRUE(WaitUntil([&] { return relay.dropped() > 0; }, 15000));
  const VideoStats before = BobStats();
  VideoPicture last;
  bob.phone.video().TakePicture(bobCall, 0, &last);

  // Pictures resume, from the next key frame at the latest.
  const VideoPicture resumed = BobSees(3);
  const VideoStats after = BobStats();
  EXPECT_GT(after.keyFramesOk, before.keyFramesOk);
  // Frames that arrived whole but could not be shown since the loss: some
  // (they follow the lost key frame), and at most the frames of one restart
  // interval at the call's frame rate (and a few that completed while the
  // records were read).
  const uint32_t framesPerInterval = 10 * kKeyFrameIntervalMs / 1000;
  const int64_t whole = int64_t{after.framesOk} - before.framesOk;
  const int64_t shown = int64_t{resumed.shown} - last.shown;
  EXPECT_GE(whole - shown, 1);
  EXPECT_LE(whole - shown, framesPerInterval + 3);
  EXPECT_GT(FindInPattern(resumed.image, 30 * 90).psnr, 28.0);
}

// The callee announces its picture format whenever it takes the call further
// (ringing, accepting), never in a refusal; the caller opens its picture for
// that format.
TEST(VideoSetupReplies, CalleeAnnouncesItsPictureFormatWhenRingingAndAccepting) {
  TextClient bob("1000002");
  bob.events.answer = [](const EngineEvent& e) { return e.code == EV_VIDEOQUERY ? intptr_t{1} : intptr_t{0}; };
  ASSERT_EQ(bob.phone.capture().SelectByName(kNullDeviceName), 0);
  ASSERT_EQ(bob.phone.SelectPlayDevice(kNullDeviceName), 0);
  bob.phone.video().SelectCamera(kTestPatternCameraName);
  bob.Open();
  auto videoSetup = [] {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
    m.AddBearer(BEARER_VIDEO, 4, 1, 0x0DFB);
    m.AddVideoFormat(kVideoCodecVP31, 176, 144);
    m.AddU32(IE_SESSION, 1234);
    m.AddText(IE_CALLING, "1000009");
    return m;
  };
  const struct {
    const char* what;
    bool accept;
    uint8_t resultClass;
    uint32_t codec;
    uint16_t width, height;
  } answers[] = {
      {"accepted", true, 1, kVideoCodecVP31, 176, 144},
      {"refused", false, 0, 0, 0, 0},
  };
  for (const auto& a : answers) {
    ScriptPeer caller;
    caller.Send(bob.phone.port(), videoSetup());
    std::optional<Received> alerting = caller.Next(MSG_SETUPREPLY);
    ASSERT_TRUE(alerting) << a.what;
    EXPECT_EQ(alerting->parsed.result[0], 2) << a.what;
    EXPECT_EQ(alerting->parsed.bearer, BEARER_VIDEO) << a.what;
    EXPECT_EQ(alerting->parsed.videoCodec, kVideoCodecVP31) << a.what;
    EXPECT_EQ(alerting->parsed.videoWidth, 176) << a.what;
    EXPECT_EQ(alerting->parsed.videoHeight, 144) << a.what;

    ASSERT_EQ(bob.phone.calls().AnswerSetup(a.accept, 0), 1) << a.what;
    std::optional<Received> answer;
    do {
      answer = caller.Next(MSG_SETUPREPLY);  // a repeated alerting reply may come first
    } while (answer && answer->parsed.result[0] == 2);
    ASSERT_TRUE(answer) << a.what;
    EXPECT_EQ(answer->parsed.result[0], a.resultClass) << a.what;
    EXPECT_EQ(answer->parsed.videoCodec, a.codec) << a.what;
    EXPECT_EQ(answer->parsed.videoWidth, a.width) << a.what;
    EXPECT_EQ(answer->parsed.videoHeight, a.height) << a.what;

    if (a.accept) {
      SignalMessage ack;
      ack.BeginMessage(kUdpMessageCapacity, MSG_CONNECTACK);
      ack.AddByte3(IE_BEARER, BEARER_VIDEO, 4, 0);
      caller.Send(bob.phone.port(), ack);
      ASSERT_TRUE(bob.events.WaitFor(EV_VIDEOSTARTED, 1, 10000)) << a.what;
    }
    // The caller goes away; bob is free for the next one.
    SignalMessage release;
    release.BeginMessage(kUdpMessageCapacity, MSG_RELEASE);
    release.AddByte(IE_CAUSE, 0);
    caller.Send(bob.phone.port(), release);
    ASSERT_TRUE(bob.WaitState(SETUP_IDLE, 10000)) << a.what;
    for (int i = 0; i < 500 && bob.phone.slotCount() > 0; ++i) SleepMs(10);
  }
}

}  // namespace
