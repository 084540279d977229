/*
 * Tests the recording camera end to end with the test pattern camera, and the picture shown when a
 * message plays. The camera test records for a second, checks the pacing, the counters and the key
 * frame at the start, then decodes every frame with VideoMessagePicture and compares it with the
 * pattern pictures. The picture tests check the brightness and contrast formula against worked
 * numbers, the refusal of bytes that are not a frame, and how the serial counts new pictures and
 * adjustments.
 */
#include "video/video_message_camera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "video/test_pattern_camera.h"
#include "video/video_message_picture.h"
#include "video/vp31_codec.h"

namespace {

// The pattern picture a decoded picture is closest to, and how close.
double BestPatternPsnr(const VideoImage& picture, uint32_t around) {
  double best = -1;
  VideoImage pattern;
  // The window spans 80 pattern numbers centred on the guess; the lower end stops at 0 so the
  // unsigned subtraction cannot wrap.
  for (uint32_t i = around > 40 ? around - 40 : 0; i < around + 40; ++i) {
    DrawTestPattern(i, &pattern);
    best = std::max(best, LumaPsnr(picture, pattern));
  }
  return best;
}

// Filled by both sinks on the camera thread and read by the test thread, so every access holds the
// lock.
struct Taken {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<bool> keys;
  int previews = 0;
};

TEST(VideoMessageCamera, CompressesTenPicturesASecondThatDecodeToThePattern) {
  VideoMessageCamera camera;
  Taken taken;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(camera.Start(
                kTestPatternCameraName, nullptr,
                [&](const uint8_t* f, size_t n, bool key) {
                  std::lock_guard<std::mutex> hold(taken.lock);
                  taken.frames.emplace_back(f, f + n);
                  taken.keys.push_back(key);
                },
                [&](const VideoImage& picture) {
                  std::lock_guard<std::mutex> hold(taken.lock);
                  EXPECT_EQ(picture.width, kQcifWidth);
                  ++taken.previews;
                },
                &error),
            0)
      << error;
  // Refused because the first recording still runs; neither the camera nor the sinks are touched.
  EXPECT_EQ(camera.Start(kTestPatternCameraName, nullptr, nullptr, nullptr, &error), -1);  // one at a time
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  camera.Stop();
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(camera.running());
  EXPECT_FALSE(camera.failed());

  std::lock_guard<std::mutex> hold(taken.lock);
  ASSERT_GE(taken.frames.size(), 2u);
  // Paced by capture times: never more than 10 a second (and one at the start).
  EXPECT_LE(static_cast<int64_t>(taken.frames.size()), elapsedMs / 100 + 1);
  EXPECT_EQ(camera.framesCompressed(), taken.frames.size());
  // Equal only because each kept picture here compressed to a frame; an empty frame would still be
  // previewed.
  EXPECT_EQ(taken.previews, static_cast<int>(taken.frames.size()));
  // The first frame must be a key frame, or no decoder could show the recording from its start.
  EXPECT_TRUE(taken.keys[0]);
  EXPECT_TRUE(IsVp31KeyFrame(taken.frames[0].data(), taken.frames[0].size()));

  // An independent decoder (libavcodec's) sees the pattern in every frame.
  VideoMessagePicture picture;
  for (size_t i = 0; i < taken.frames.size(); ++i) {
    // Frames are decoded in recorded order, because every frame after the key frame builds on the
    // ones before it.
    ASSERT_EQ(picture.ShowFrame(taken.frames[i].data(), taken.frames[i].size()), 0) << i;
    // The pattern number is guessed as i x 3 and searched within 40 either way, so timing drift
    // does not matter.
    EXPECT_GE(BestPatternPsnr(picture.picture(), static_cast<uint32_t>(i * 3)), 30.0) << "frame " << i;
  }
}

TEST(VideoMessageCamera, AnUnknownCameraIsRefused) {
  VideoMessageCamera camera;
  std::string error;
  EXPECT_EQ(camera.Start("no such camera", nullptr, nullptr, nullptr, &error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(camera.running());
  camera.Stop();  // harmless
}

TEST(VideoMessagePicture, BrightnessAndContrastFollowTheFormula) {
  struct Case {
    int byte, brightness, contrast, expected;
  };
  // The neutral setting is 500; each line is the formula worked through, for example contrast 1000
  // gives a gain of 1000 x e, truncated to 2718, and 50 x 2718 / 1000 truncates to 135.
  const Case cases[] = {
      {100, 500, 500, 100},  // neutral
      {50, 500, 1000, 135},  // contrast 1000 multiplies by 2.718
      {200, 0, 500, 100},    // brightness 0 takes away 100
      {10, 0, 500, 0},       // clamped at 0
      {250, 1000, 500, 255},  // clamped at 255
      {200, 500, 0, 73},     // contrast 0: × 0.367
      {100, 600, 600, 142},  // 20 + 100 × 1221 / 1000
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdjustedByte(c.byte, c.brightness, c.contrast), c.expected)
        << c.byte << " " << c.brightness << " " << c.contrast;
  }
}

TEST(VideoMessagePicture, ShowsDecodedFramesAdjustedAndRefusesGarbage) {
  VideoMessagePicture picture;
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  // Nothing has been shown yet, so there is no picture to take.
  EXPECT_FALSE(picture.TakeRgb(&rgb, &w, &h));
  const uint8_t garbage[] = {0x80, 1, 2, 3};
  EXPECT_EQ(picture.ShowFrame(garbage, sizeof garbage), -1);
  // A refused frame does not change the serial, so a drawer sees no new picture.
  EXPECT_EQ(picture.serial(), 0u);

  Vp31Encoder encoder;
  ASSERT_EQ(encoder.Start(kVideoMessageDataRate, kVideoMessageFramesPerSecond), 0);
  VideoImage pattern;
  DrawTestPattern(0, &pattern);
  std::vector<uint8_t> frame;
  bool key = false;
  // The first frame of a freshly started compressor is a key frame, which a new decoder can show
  // on its own.
  ASSERT_EQ(encoder.Encode(pattern, &frame, &key), 0);
  ASSERT_EQ(picture.ShowFrame(frame.data(), frame.size()), 0);
  EXPECT_EQ(picture.serial(), 1u);
  EXPECT_GE(LumaPsnr(picture.picture(), pattern), 30.0);

  ASSERT_TRUE(picture.TakeRgb(&rgb, &w, &h));
  ASSERT_EQ(w, kQcifWidth);
  ASSERT_EQ(h, kQcifHeight);
  // The pattern's first bar (left, between the frame counter and the box) is white.
  const uint8_t* white = rgb.data() + (40 * w + 10) * 3;
  EXPECT_GE(white[0], 225);
  EXPECT_GE(white[1], 225);
  // The serial rises though the picture is the same, so the drawer fetches it again with the new
  // adjustment.
  picture.SetAdjust(0, 500);  // brightness 0: 100 less
  EXPECT_EQ(picture.serial(), 2u);
  std::vector<uint8_t> darker;
  ASSERT_TRUE(picture.TakeRgb(&darker, &w, &h));
  // At contrast 500 the gain is exactly 1000, so only the brightness shift of (0 - 500) / 5 = -100
  // applies, and a byte of at least 225 stays clear of the clamp at 0.
  EXPECT_EQ(darker[(40 * w + 10) * 3], rgb[(40 * w + 10) * 3] - 100);

  picture.Clear();
  EXPECT_FALSE(picture.TakeRgb(&rgb, &w, &h));
}

}  // namespace
