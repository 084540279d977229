// The camera of calls in the program: the one the preferences store
// (`VideoInDevice`, else the first listed, as for video messages), taken
// at start and again when the preferences page stores another; the peer of
// a video call sees that camera's picture.

#include <fstream>

#include "app/setting_names.h"
#include "app/settings.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/preferences_window_controls.h"
#include "engine/call_control.h"
#include "engine/video_bridge.h"
#include "skin/toolkit/dropdown.h"
#include "video/camera.h"
#include "video/test_pattern_camera.h"
#include "video/test_pattern_test_util.h"

namespace {

// A camera file showing one still picture of the pattern: far from the
// pictures the live pattern shows in a call's first seconds.
constexpr uint32_t kStillPicture = 5000;

std::string WriteStillCamera(const std::string& path) {
  VideoImage picture;
  DrawTestPattern(kStillPicture, &picture);
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W176 H144 F10:1 Ip A1:1 C420jpeg\nFRAME\n";
  out.write(reinterpret_cast<const char*>(picture.data.data()), static_cast<std::streamsize>(picture.data.size()));
  return kFileCameraPrefix + path;
}

// Alice with `stored` as her camera setting before the program starts.
std::unique_ptr<Alice> StartAliceWithCamera(Service& service, const std::string& stored) {
  auto alice = std::make_unique<Alice>(service.Entry());
  alice->program->settings().WriteText(kRootKey, setting::VideoInDevice, stored);
  alice->StartOnline();
  return alice;
}

TEST(CallCamera, TheStoredCameraIsTakenAtStart) {
  Service service;
  const std::string still = WriteStillCamera(MakeTestFolder("call-camera") + "/still.y4m");
  const struct {
    const char* what;
    std::string stored, expected;
  } cases[] = {
      {"a camera file", still, still},
      {"the test pattern", kTestPatternCameraName, kTestPatternCameraName},
      {"nothing stored: the first listed", "", ListCameras().front()},
  };
  for (const auto& c : cases) {
    auto alice = StartAliceWithCamera(service, c.stored);
    EXPECT_EQ(alice->phone().video().cameraName(), c.expected) << c.what;
  }
}

TEST(CallCamera, ThePreferencesPageChangesItForTheNextCall) {
  Service service;
  const std::string still = WriteStillCamera(MakeTestFolder("call-camera") + "/still.y4m");
  auto alice = StartAliceWithCamera(service, still);
  PageDriver driver;
  driver.onShown[SECTION_PREFS] = [](SkinWindow* page) {
    SkinDropDown* drop = page::Drop(page, PREFS_VIDEOINDEVICE);
    ASSERT_NE(drop, nullptr);
    const int index = drop->FindStringExact(kTestPatternCameraName);
    ASSERT_GE(index, 0);
    drop->SetCurSel(index);
    drop->SetText(kTestPatternCameraName);
    page->DeliverCommand(PREFS_OK);
  };
  alice->main().RunCommand(MAIN_PREFS);
  EXPECT_EQ(alice->phone().video().cameraName(), kTestPatternCameraName);

  // Cancel keeps the camera.
  driver.onShown[SECTION_PREFS] = [](SkinWindow* page) { page->DeliverCommand(PREFS_CANCEL); };
  alice->main().RunCommand(MAIN_PREFS);
  EXPECT_EQ(alice->phone().video().cameraName(), kTestPatternCameraName);
}

TEST(CallCamera, ThePeerSeesTheStoredCamera) {
  Service service;
  const std::string still = WriteStillCamera(MakeTestFolder("call-camera") + "/still.y4m");
  auto alice = StartAliceWithCamera(service, still);
  Bob bob(service.Entry(), -1);
  bob.client->phone().video().SelectCamera(kTestPatternCameraName);

  ASSERT_EQ(alice->phone().calls().StartCall("2715550002", "", BEARER_VIDEO, "", 0, 0), 0);
  ASSERT_TRUE(bob.Saw("EV_INCOMINGSETUP"));
  bob.client->Execute("answer");
  ASSERT_TRUE(bob.Saw("EV_VIDEOSTARTED"));
  tPhone& bobPhone = bob.client->phone();
  VideoPicture seen;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto calls = bobPhone.Calls();
        return !calls.empty() && bobPhone.video().TakePicture(calls.front().callId, 0, &seen) == 1;
      },
      15000))
      << "alice sent " << alice->phone().video().framesSent() << " frames, capturing "
      << alice->phone().video().capturing() << ", bob " << bobPhone.Calls().size() << " calls";
  VideoImage expected;
  DrawTestPattern(kStillPicture, &expected);
  EXPECT_GT(LumaPsnr(seen.image, expected), 28.0);
  // Not the live pattern, which would be near its start.
  EXPECT_LT(FindInPattern(seen.image, 30 * 30).psnr, LumaPsnr(seen.image, expected));
  // By the call's id: right after the set-up a hang-up without one may
  // still find the set-up under way and only cancel that.
  const auto calls = alice->phone().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(alice->phone().ReleaseCall(calls.front().callId, 0, BEARER_ALL), 0);
  EXPECT_TRUE(bob.Saw("EV_CALLENDED"));
}

}  // namespace
