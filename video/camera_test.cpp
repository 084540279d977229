/*
 * Exercises the camera pieces without hardware: the pacer on made-up capture times, format choice
 * on made-up offers, device listing on a temporary folder, opening by name, the test pattern on a
 * ManualTickClock and playback of a Y4M file the test writes itself.
 */
#include "video/camera.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/tick_clock.h"
#include "video/frame_pacer.h"
#include "video/test_pattern_camera.h"
#include "video/v4l2_camera.h"
#include "video/y4m_camera.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps parallel runs apart, and clearing the folder first keeps leftovers of an
// earlier run from changing the result.
fs::path TempFolder(const char* name) {
  fs::path folder = fs::temp_directory_path() / (std::string("korvo-video-") + name + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// At 10 fps the interval is 100 ms; of pictures every 33 ms the kept ones are the first at or
// after 0, 100, 200 and 300, that is 0, 132, 231 and 330.
TEST(FramePacer, KeepsTheFirstPictureAtOrAfterEachInterval) {
  FramePacer pacer;
  pacer.SetFrameRate(10);
  std::vector<uint32_t> kept;
  for (uint32_t t = 0; t <= 330; t += 33)
    if (pacer.Keep(t)) kept.push_back(t);
  EXPECT_EQ((std::vector<uint32_t>{0, 132, 231, 330}), kept);
}

// Each case feeds 90 pictures at i * 1000 / 30 ms; 2 fps keeps those at or after 0, 500, ... 2500,
// six in all. The last case starts 256 ms before the 32-bit clock wraps, so the same count shows
// the signed difference copes with the wrap.
TEST(FramePacer, RatesAndAWrappingClock) {
  struct Case {
    const char* name;
    int rate;
    uint32_t start;
    int expected;  // pictures kept from 30 per second over 3 seconds
  } cases[] = {
      {"2 fps", 2, 0, 6}, {"5 fps", 5, 0, 15}, {"10 fps", 10, 0, 30}, {"10 fps across the wrap", 10, 0xFFFFFF00u, 30},
  };
  for (const Case& c : cases) {
    FramePacer pacer;
    pacer.SetFrameRate(c.rate);
    int kept = 0;
    for (int i = 0; i < 90; ++i) kept += pacer.Keep(c.start + static_cast<uint32_t>(i * 1000 / 30));
    EXPECT_EQ(c.expected, kept) << c.name;
  }
}

// QCIF 4:2:0 wins even when QCIF RGB is listed first; a range is clamped towards 176 x 144, so 48
// x 32 to 1920 x 1080 gives QCIF exactly and 320 x 240 upwards gives its minimum; formats other
// than 4:2:0 and RGB24 count as nothing.
TEST(ChooseCaptureFormat, PrefersQcif420ThenRgbThenTheNearestSize) {
  const uint32_t kYuv = V4L2_PIX_FMT_YUV420;
  const uint32_t kRgb = V4L2_PIX_FMT_RGB24;
  const uint32_t kMjpeg = V4L2_PIX_FMT_MJPEG;
  auto fixed = [](uint32_t f, int w, int h) { return OfferedFormat{f, w, h, w, h}; };
  struct Case {
    const char* name;
    std::vector<OfferedFormat> offered;
    int result;
    CaptureFormatChoice choice;
  } cases[] = {
      {"QCIF 4:2:0 first", {fixed(kRgb, 176, 144), fixed(kYuv, 640, 480), fixed(kYuv, 176, 144)}, 0,
       {kYuv, 176, 144}},
      {"QCIF RGB when 4:2:0 lacks QCIF", {fixed(kYuv, 640, 480), fixed(kRgb, 176, 144)}, 0, {kRgb, 176, 144}},
      {"nearest size", {fixed(kYuv, 640, 480), fixed(kYuv, 320, 240), fixed(kRgb, 1280, 720)}, 0, {kYuv, 320, 240}},
      {"a range that holds QCIF", {{kRgb, 48, 32, 1920, 1080}}, 0, {kRgb, 176, 144}},
      {"a range above QCIF", {{kYuv, 320, 240, 1920, 1080}}, 0, {kYuv, 320, 240}},
      {"only compressed formats", {fixed(kMjpeg, 176, 144)}, -2, {}},
      {"nothing", {}, -2, {}},
  };
  for (const Case& c : cases) {
    CaptureFormatChoice choice;
    ASSERT_EQ(c.result, ChooseCaptureFormat(c.offered, &choice)) << c.name;
    if (c.result != 0) continue;
    EXPECT_EQ(c.choice.pixelFormat, choice.pixelFormat) << c.name;
    EXPECT_EQ(c.choice.width, choice.width) << c.name;
    EXPECT_EQ(c.choice.height, choice.height) << c.name;
  }
}

// A plain file named like a device node and a folder that does not exist both yield no cameras.
TEST(ListV4l2Cameras, NodesThatAreNoCamerasAreSkipped) {
  const fs::path folder = TempFolder("dev");
  EXPECT_TRUE(ListV4l2Cameras(folder.string()).empty());
  std::ofstream(folder / "video0") << "not a device";
  EXPECT_TRUE(ListV4l2Cameras(folder.string()).empty());
  EXPECT_TRUE(ListV4l2Cameras((folder / "missing").string()).empty());
  fs::remove_all(folder);
}

TEST(ListCameras, TheTestPatternIsAlwaysOffered) {
  const std::vector<std::string> names = ListCameras();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(kTestPatternCameraName, names.back());
}

// OpenCamera does not look at the file, so a path that need not exist still gives a camera; a bare
// "file:" fails, as does an unknown name, whose error quotes it.
TEST(OpenCamera, ByName) {
  std::string error;
  EXPECT_NE(nullptr, OpenCamera("test-pattern", nullptr, &error));
  EXPECT_NE(nullptr, OpenCamera("file:/tmp/x.y4m", nullptr, &error));
  EXPECT_EQ(nullptr, OpenCamera("No Such Camera", nullptr, &error));
  EXPECT_NE(std::string::npos, error.find("No Such Camera"));
  EXPECT_EQ(nullptr, OpenCamera("file:", nullptr, &error));
}

// Start at 5000 makes picture 0 due at once and picture 1 due at 5000 + 1000 / 30 = 5033, so at
// 5000 nothing more comes; after moving to 5034 it does, stamped with the due time 5033, not the
// clock's 5034.
TEST(TestPatternCamera, DeliversThirtyNumberedMovingPicturesPerSecondOfItsClock) {
  ManualTickClock clock(5000);
  std::unique_ptr<Camera> camera = OpenCamera("test-pattern", &clock, nullptr);
  ASSERT_EQ(0, camera->Start(nullptr));
  CameraFrame first, second;
  ASSERT_EQ(1, camera->NextFrame(0, &first));
  EXPECT_EQ(5000u, first.captureTimeMs);
  EXPECT_EQ(0, camera->NextFrame(0, &second));  // not due yet
  clock.Advance(34);
  ASSERT_EQ(1, camera->NextFrame(0, &second));
  EXPECT_EQ(5033u, second.captureTimeMs);
  EXPECT_EQ(kQcifWidth, second.image.width);
  EXPECT_NE(first.image.data, second.image.data);  // it moves
  VideoImage expected;
  DrawTestPattern(1, &expected);
  EXPECT_EQ(expected.data, second.image.data);
}

// Accepted: the YUV4MPEG2 magic with W and H, 4:2:0 or no colour tag, the rate kept as written;
// rejected: 4:4:4, interlaced, a width of 99999 or an odd one, a zero denominator, no width, a
// wrong magic or an empty line.
TEST(ParseY4mHeader, AcceptsPlanar420WithinBounds) {
  struct Case {
    const char* line;
    int result;
    int width, height, num, den;
  } cases[] = {
      {"YUV4MPEG2 W176 H144 F30:1 Ip A1:1 C420jpeg", 0, 176, 144, 30, 1},
      {"YUV4MPEG2 W640 H480 F30000:1001", 0, 640, 480, 30000, 1001},
      {"YUV4MPEG2 W176 H144 C444", -1, 0, 0, 0, 0},
      {"YUV4MPEG2 W176 H144 It", -1, 0, 0, 0, 0},
      {"YUV4MPEG2 W99999 H144", -1, 0, 0, 0, 0},
      {"YUV4MPEG2 W175 H144", -1, 0, 0, 0, 0},
      {"YUV4MPEG2 W176 H144 F30:0", -1, 0, 0, 0, 0},
      {"YUV4MPEG2 H144", -1, 0, 0, 0, 0},
      {"YUV4MPEG W176 H144", -1, 0, 0, 0, 0},
      {"", -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Y4mHeader h;
    ASSERT_EQ(c.result, ParseY4mHeader(c.line, &h)) << c.line;
    if (c.result) continue;
    EXPECT_EQ(c.width, h.width) << c.line;
    EXPECT_EQ(c.height, h.height) << c.line;
    EXPECT_EQ(c.num, h.rateNumerator) << c.line;
    EXPECT_EQ(c.den, h.rateDenominator) << c.line;
  }
}

// Two CIF pictures at 10 fps, every sample 50 then 200, so one luma sample of the QCIF output
// tells which picture came; with the clock moved 100 ms per call, the third call shows the first
// picture again.
TEST(Y4mCamera, PlaysTheFileFittedToQcifAndLoops) {
  const fs::path folder = TempFolder("y4m");
  const fs::path file = folder / "two.y4m";
  {
    std::ofstream out(file, std::ios::binary);
    out << "YUV4MPEG2 W352 H288 F10:1 Ip C420jpeg\n";
    for (int picture = 0; picture < 2; ++picture) {
      out << "FRAME\n";
      VideoImage big;
      big.Resize(352, 288);
      std::fill(big.data.begin(), big.data.end(), static_cast<uint8_t>(picture ? 200 : 50));
      out.write(reinterpret_cast<const char*>(big.data.data()), static_cast<std::streamsize>(big.data.size()));
    }
  }
  ManualTickClock clock(0);
  std::unique_ptr<Camera> camera = OpenCamera("file:" + file.string(), &clock, nullptr);
  ASSERT_EQ(0, camera->Start(nullptr));
  std::vector<int> luma;
  for (int i = 0; i < 3; ++i) {
    CameraFrame frame;
    ASSERT_EQ(1, camera->NextFrame(0, &frame)) << i;
    EXPECT_EQ(static_cast<uint32_t>(i * 100), frame.captureTimeMs);
    ASSERT_EQ(kQcifWidth, frame.image.width);
    luma.push_back(frame.image.Y()[1000]);
    clock.Advance(100);
  }
  EXPECT_EQ((std::vector<int>{50, 200, 50}), luma);

  // A 4:4:4 header still gives a camera from OpenCamera, but Start refuses it with a reason.
  std::ofstream(folder / "bad.y4m") << "YUV4MPEG2 W176 H144 C444\nFRAME\n";
  std::string error;
  EXPECT_EQ(-1, OpenCamera("file:" + (folder / "bad.y4m").string(), &clock, nullptr)->Start(&error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(folder);
}

}  // namespace
