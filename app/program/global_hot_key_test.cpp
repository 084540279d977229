// F10 on a real X server. These run when the test program runs on the
// xcb platform (ctest starts them under xvfb-run); on the offscreen
// platform there is no grab to test, and the main window's tests show the
// program runs without one.

#include "app/program/global_hot_key.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "app/windows/desktop_test_util.h"

#ifdef KORVO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

bool OnX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

TEST(GlobalHotKeyTest, WithoutX11ThereIsNoGrabAndNoHarm) {
  if (OnX11()) GTEST_SKIP() << "on X11";
  GlobalHotKey key([] {});
  EXPECT_FALSE(key.Register());
  EXPECT_FALSE(key.registered());
}

TEST(GlobalHotKeyTest, FTenPressedAnywhereReachesTheProgram) {
  if (!OnX11()) GTEST_SKIP() << "needs an X server";
  int pressed = 0;
  GlobalHotKey key([&] { ++pressed; });
  ASSERT_TRUE(key.Register());
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool to press the key";
  ASSERT_EQ(std::system("xdotool key F10"), 0);
  EXPECT_TRUE(WaitUntil([&] { return pressed == 1; }, 5000));
  // Another key is not ours.
  ASSERT_EQ(std::system("xdotool key F9"), 0);
  QTest::qWait(200);
  EXPECT_EQ(pressed, 1);
}

#ifdef KORVO_HAVE_XCB
TEST(GlobalHotKeyTest, AKeyAnotherProgramHoldsIsLeftToIt) {
  if (!OnX11()) GTEST_SKIP() << "needs an X server";
  // Another client takes F10 first (without lock variants is enough).
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  const xcb_setup_t* setup = xcb_get_setup(other);
  const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  GlobalHotKey probe([] {});
  ASSERT_TRUE(probe.Register());  // learns that F10 exists, then lets it go
  const unsigned keycode = probe.keycode();
  probe.Release();
  xcb_generic_error_t* error = xcb_request_check(
      other, xcb_grab_key_checked(other, 1, root, 0, static_cast<xcb_keycode_t>(keycode), XCB_GRAB_MODE_ASYNC,
                                  XCB_GRAB_MODE_ASYNC));
  ASSERT_EQ(error, nullptr);

  GlobalHotKey key([] {});
  EXPECT_FALSE(key.Register());
  EXPECT_FALSE(key.registered());
  xcb_disconnect(other);
}
#endif

}  // namespace
