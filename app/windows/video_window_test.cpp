#include "app/windows/video_window.h"

#include <QImage>
#include <filesystem>
#include <fstream>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/video_window_picture.h"
#include "engine/video_bridge.h"
#include "skin/toolkit/scroller.h"
#include "video/call_picture.h"
#include "video/camera.h"
#include "video/test_pattern_camera.h"
#include "video/video_message_picture.h"

namespace {

constexpr char kBobNumber[] = "2715550002";
constexpr int kCallWaitMs = 30000;

// A camera file of one still picture of the pattern, so that pictures of
// the window do not depend on when they were taken.
std::string StillCamera(const std::string& path, uint32_t patternIndex) {
  VideoImage picture;
  DrawTestPattern(patternIndex, &picture);
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W176 H144 F10:1 Ip A1:1 C420jpeg\nFRAME\n";
  out.write(reinterpret_cast<const char*>(picture.data.data()), static_cast<std::streamsize>(picture.data.size()));
  return "file:" + path;
}

VideoWindow* OnlyWindow() {
  VideoWindows* windows = VideoWindows::Installed();
  if (windows == nullptr || windows->windows().size() != 1) return nullptr;
  return windows->windows().front().get();
}

bool NoWindow() {
  VideoWindows* windows = VideoWindows::Installed();
  return windows != nullptr && windows->windows().empty();
}

// True when the whole top edge of a rectangle of the picture is the light
// line drawn around the own picture.
bool FramedAt(const QImage& image, const PictureRect& place) {
  if (place.width <= 2) return false;
  for (int x = place.x; x < place.x + place.width; ++x) {
    if (image.pixelColor(x, place.y) != QColor(240, 242, 246)) return false;
  }
  return true;
}

class VideoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bob_ = std::make_unique<Bob>(service_.Entry(), 0);
    alice_ = std::make_unique<Alice>(service_.Entry());
  }
  // Both cameras, before the call.
  void UseCameras(const std::string& alices, const std::string& bobs) {
    alice_->program->settings().WriteText(kRootKey, setting::VideoInDevice, alices);
    bob_->client->phone().video().SelectCamera(bobs);
  }
  // Alice's window, once her call is up and bob's pictures are shown.
  VideoWindow* WaitForPictures(uint32_t frames) {
    VideoWindow* window = nullptr;
    const bool shown = WaitUntil(
        [&] {
          window = OnlyWindow();
          return window != nullptr && window->callId() != 0 && window->picture().framesShown() >= frames;
        },
        kCallWaitMs);
    return shown ? window : nullptr;
  }

  Service service_;
  std::unique_ptr<Bob> bob_;
  std::unique_ptr<Alice> alice_;
};

}  // namespace

// Alice types bob's number and presses the video key: the window calls,
// shows bob's moving pattern, and her own picture where she clicks; the
// sliders change what is drawn and are kept; a snapshot is a picture file;
// bob hanging up closes the window.
TEST_F(VideoWindowTest, VideoKeyCallsAndTheWindowShowsThePeer) {
  alice_->StartOnline();
  UseCameras(kTestPatternCameraName, kTestPatternCameraName);
  alice_->main().FillNumber(kBobNumber);
  alice_->Press(MAIN_VIDEO);
  ASSERT_TRUE(WaitUntil([] { return OnlyWindow() != nullptr; }));
  EXPECT_TRUE(OnlyWindow()->calling()) << OnlyWindow()->ShownText(VIDEO_VIDEOMSG);
  ASSERT_TRUE(bob_->Saw("EV_INCOMINGSETUP", kCallWaitMs));
  bob_->client->Execute("answer");
  VideoWindow* window = WaitForPictures(3);
  ASSERT_NE(window, nullptr);
  CallPictureView& picture = window->picture();
  EXPECT_EQ(alice_->phone().video().cameraName(), kTestPatternCameraName);

  // Frames keep arriving and the pattern moves.
  const VideoImage first = picture.peerPicture();
  const uint32_t seen = picture.framesShown();
  ASSERT_TRUE(WaitUntil([&] { return picture.framesShown() >= seen + 5; }, kCallWaitMs));
  EXPECT_LT(LumaPsnr(first, picture.peerPicture()), 99.0);
  EXPECT_EQ(picture.peerPicture().width, kQcifWidth);

  // Brightness: four steps of the plus key, drawn and stored.
  auto* slider = dynamic_cast<SkinScroller*>(AsSkinWindow(window->window().Child(VIDEO_BRIGHTNESS)));
  ASSERT_NE(slider, nullptr);
  std::vector<uint8_t> neutral;
  I420ToRgb(picture.peerPicture(), &neutral);
  EXPECT_EQ(picture.shownRgb(), neutral);
  for (int i = 0; i < 4; ++i) Alice::Click(*slider, VSCROLLER_SCROLLUP);
  ASSERT_TRUE(WaitUntil([&] { return window->brightness() == 900; }));
  std::vector<uint8_t> brighter;
  I420ToRgb(picture.peerPicture(), &brighter);
  AdjustBytes(&brighter, 900, 500);
  EXPECT_EQ(picture.shownRgb(), brighter);
  EXPECT_NE(picture.shownRgb(), neutral);
  uint32_t stored = 0;
  alice_->program->settings().ReadNumber(kRootKey, setting::Brightness, &stored);
  EXPECT_EQ(stored, 900u);
  EXPECT_EQ(alice_->phone().settings.brightness.load(), 900);

  // The own picture starts top left and moves to the quarter clicked.
  ASSERT_TRUE(picture.pipShown());
  const PictureRect topLeft = picture.pipPlace();
  EXPECT_EQ(topLeft, PipPlace(picture.width(), picture.height(), PipQuarter::kTopLeft));
  QTest::mouseClick(&picture, Qt::LeftButton, Qt::NoModifier, QPoint(picture.width() - 5, picture.height() - 5));
  const PictureRect bottomRight = picture.pipPlace();
  EXPECT_EQ(bottomRight, PipPlace(picture.width(), picture.height(), PipQuarter::kBottomRight));
  const QImage drawn = picture.grab().toImage();
  EXPECT_TRUE(FramedAt(drawn, bottomRight));
  EXPECT_FALSE(FramedAt(drawn, topLeft));
  // Off and on again with the key; the quarter is kept.
  Alice::Click(window->window(), VIDEO_PIP);
  EXPECT_FALSE(picture.pipShown());
  Alice::Click(window->window(), VIDEO_PIP);
  EXPECT_EQ(picture.pipPlace(), bottomRight);

  // Snapshots of what is shown, each a file of its own.
  const std::string folder = MakeTestFolder("video-snapshots");
  VideoWindows::Installed()->SetSnapshotFolder(folder);
  Alice::Click(window->window(), VIDEO_CAPTURE);
  const std::string firstShot = window->lastSnapshot();
  ASSERT_FALSE(firstShot.empty());
  const std::vector<uint8_t> shotRgb = picture.shownRgb();
  Alice::Click(window->window(), VIDEO_CAPTURE);
  EXPECT_NE(window->lastSnapshot(), firstShot);
  EXPECT_EQ(std::filesystem::path(firstShot).parent_path(), std::filesystem::path(folder));
  QImage shot(QString::fromStdString(firstShot));
  ASSERT_FALSE(shot.isNull());
  ASSERT_EQ(shot.size(), QSize(kQcifWidth, kQcifHeight));
  shot = shot.convertToFormat(QImage::Format_RGB888);
  for (int y : {0, 71, 143}) {
    for (int x : {0, 88, 175}) {
      const uint8_t* p = shotRgb.data() + (y * kQcifWidth + x) * 3;
      EXPECT_EQ(shot.pixelColor(x, y), QColor(p[0], p[1], p[2])) << x << "," << y;
    }
  }

  // The peer hangs up: the window goes.
  bob_->client->Execute("hangup");
  EXPECT_TRUE(WaitUntil(NoWindow, kCallWaitMs));
}

// Bob calls alice with video; accepting opens the window by itself. Both
// cameras show still pictures, so the window's picture is the same each
// run. Closing the window ends the call.
TEST_F(VideoWindowTest, AnsweredVideoCallOpensTheWindowAndClosingItHangsUp) {
  alice_->StartOnline();
  const std::string folder = MakeTestFolder("video-cameras");
  UseCameras(StillCamera(folder + "/alice.y4m", 40), StillCamera(folder + "/bob.y4m", 7));
  bob_->client->Execute(std::string("call 2715550001 video"));
  ASSERT_TRUE(WaitUntil([&] { return alice_->main().openBox() != nullptr; }, kCallWaitMs));
  alice_->main().openBox()->PressFirstButton();
  VideoWindow* window = WaitForPictures(8);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitUntil([&] {
    VideoImage own;
    return alice_->phone().video().LocalPicture(&own);
  }));
  EXPECT_EQ(window->ShownText(VIDEO_VIDEOMSG), "Connected to Bob");
  window->picture().Poll();
  MatchesReference(window->window(), "video_call_pip");

  Alice::Click(window->window(), VIDEO_CLOSEBTN);
  EXPECT_TRUE(WaitUntil(NoWindow));
  EXPECT_TRUE(bob_->Saw("EV_CALLENDED", kCallWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return alice_->phone().slotCount() == 0; }));
}
