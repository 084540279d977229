// A video call between two engines that found each other through the
// reference service on loopback: both send the test pattern, both decode
// the other's pictures, and what each receiver counted agrees with what
// the other side sent.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

#include "cli/console_client.h"
#include "engine/engine_test_util.h"
#include "engine/phone.h"
#include "engine/video_bridge.h"
#include "platform/sync.h"
#include "platform/test_folder_test_util.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"
#include "video/test_pattern_camera.h"
#include "video/test_pattern_test_util.h"

namespace {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (done()) return true;
    SleepMs(10);
  }
  return done();
}

// One side of the call: a console client online at the service, its
// camera the test pattern, no sound devices.
struct Party {
  Party(const std::string& servers, const std::string& logon) {
    home = MakeTestFolder("cli-video");
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ConsoleOptions options;
    options.servers = servers;
    options.dataDir = home + "/data";
    options.port = 0;
    options.captureDevice = "null";
    options.playbackDevice = "null";
    client = std::make_unique<ConsoleClient>(options, nullptr);
    EXPECT_TRUE(client->Start());
    phone().video().SelectCamera(kTestPatternCameraName);
    client->Execute("logon " + logon);
    client->Execute("online");
    EXPECT_TRUE(Saw("EV_SERVERSTATUS 1002"));
  }
  bool Saw(const std::string& prefix, int timeoutMs = 15000) { return client->WaitForLine(prefix, timeoutMs); }
  tPhone& phone() { return client->phone(); }
  uint32_t callId() {
    const auto calls = phone().Calls();
    return calls.empty() ? 0 : calls.front().callId;
  }
  // Waits until `frames` more pictures of the call were shown; the last one.
  VideoPicture Sees(uint32_t frames) {
    VideoPicture picture, newer;
    bool started = false;
    uint32_t first = 0;
    WaitUntil(
        [&] {
          if (phone().video().TakePicture(callId(), picture.shown, &newer) == 1) {
            picture = newer;
            if (!started) first = picture.shown, started = true;
          }
          return started && picture.shown - first >= frames;
        },
        30000);
    return picture;
  }
  VideoStats Stats() {
    VideoStats stats;
    EXPECT_EQ(phone().video().GetVideoStats(callId(), &stats), 0);
    return stats;
  }
  std::string Transcript() const {
    std::string text;
    for (const std::string& line : client->Lines()) text += "  " + line + "\n";
    return text;
  }

  std::string home;
  std::unique_ptr<ConsoleClient> client;
};

TEST(VideoCallThroughTheService, PicturesCrossBothWaysAndTheCountsAgree) {
  SubscriberStore store;
  ASSERT_EQ(store.Open(":memory:"), 0);
  store.Add("alice", "secret1", "2715550001", "Alice");
  store.Add("bob", "secret2", "2715550002", "Bob");
  UdpServer server(store, ServiceOptions{});
  ASSERT_EQ(server.Start(LoopbackEndpoint(0)), 0);
  const std::string servers = "127.0.0.1:" + std::to_string(EndpointPort(server.localEndpoint()));
  Party alice(servers, "alice secret1"), bob(servers, "bob secret2");

  // By number: the service tells alice where bob is.
  alice.client->Execute("call 2715550002 video");
  ASSERT_TRUE(bob.Saw("EV_INCOMINGSETUP")) << alice.Transcript();
  bob.client->Execute("answer");  // and yes to the video question
  ASSERT_TRUE(alice.Saw("EV_VIDEOSTARTED")) << alice.Transcript();
  ASSERT_TRUE(bob.Saw("EV_VIDEOSTARTED")) << bob.Transcript();
  EXPECT_EQ(std::string(alice.phone().Calls().at(0).name), "Bob");

  // Each sees the other's camera: the pattern, decoded.
  for (Party* viewer : {&bob, &alice}) {
    const VideoPicture seen = viewer->Sees(15);
    ASSERT_EQ(seen.image.width, kQcifWidth);
    ASSERT_EQ(seen.image.height, kQcifHeight);
    EXPECT_GT(FindInPattern(seen.image, kTestPatternFramesPerSecond * 60).psnr, 28.0);
  }

  // What each receiver counted against what the other sent: on loopback
  // nothing is lost, and only the frames still on their way are missing.
  struct Direction {
    const char* name;
    Party& sender;
    Party& receiver;
  } directions[] = {{"alice to bob", alice, bob}, {"bob to alice", bob, alice}};
  for (const Direction& d : directions) {
    const VideoStats stats = d.receiver.Stats();
    const uint32_t sent = d.sender.phone().video().framesSent();
    const uint32_t keysSent = d.sender.phone().video().keyFramesSent();
    EXPECT_EQ(stats.lost, 0u) << d.name;
    EXPECT_EQ(stats.framesLost, 0u) << d.name;
    EXPECT_EQ(stats.keyFramesLost, 0u) << d.name;
    EXPECT_EQ(stats.duplicated, 0u) << d.name;
    EXPECT_EQ(stats.outOfOrder, 0u) << d.name;
    EXPECT_GE(stats.received, stats.framesOk) << d.name;
    EXPECT_GE(stats.framesOk, 15u) << d.name;
    EXPECT_LE(stats.framesOk, sent) << d.name;
    EXPECT_LE(sent - stats.framesOk, 5u) << d.name;
    EXPECT_GE(stats.keyFramesOk, 1u) << d.name;
    EXPECT_LE(stats.keyFramesOk, keysSent) << d.name;
    EXPECT_GT(stats.rxRate, 0u) << d.name;
    EXPECT_EQ(stats.quality, 5u) << d.name;
  }

  alice.client->Execute("hangup " + std::to_string(alice.callId()));
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
  EXPECT_TRUE(WaitUntil([&] { return !alice.phone().video().capturing() && !bob.phone().video().capturing(); },
                        10000));
}

}  // namespace
