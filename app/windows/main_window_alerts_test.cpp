// The main window's alerts and its smaller keys, end to end against the
// reference service: received short messages with their light and icon,
// presence pop-ups, the question and ring of calls other than voice, the
// blinking lights, the shortcuts and levels, F10 and the device-change
// check.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <string>
#include <vector>

#include "app/program/desktop_program.h"
#include "app/program/device_watch.h"
#include "app/program/global_hot_key.h"
#include "app/setting_names.h"
#include "app/settings.h"
#include "app/shell/event_sound_player.h"
#include "app/windows/desktop_test_util.h"
#include "app/windows/main_window.h"
#include "engine/call_control.h"
#include "engine/call_slot.h"
#include "engine/events.h"
#include "skin/toolkit/popups.h"
#include "skin/toolkit/scroller.h"
#include "skin/widget_names.h"

namespace {

// The cast goes by the object name alone, so any visible top-level widget named "NoticeBox" is
// taken to be a NoticeBox.
std::vector<NoticeBox*> OpenBoxes() {
  std::vector<NoticeBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("NoticeBox") && w->isVisible()) boxes.push_back(static_cast<NoticeBox*>(w));
  }
  return boxes;
}

void CloseAllBoxes() {
  for (NoticeBox* box : OpenBoxes()) box->Withdraw();
  // The short wait runs the event loop, so the withdrawn boxes are hidden before the next check
  // calls OpenBoxes.
  QTest::qWait(10);
}

TEST(DesktopAlertsTest, AReceivedShortMessageLightsUpAndOpensFromItsButton) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  Bob bob(service.Entry(), 0);
  std::vector<ReceivedSms> opened;
  alice.main().SetReceivedSmsOpener([&](const ReceivedSms& sms) { opened.push_back(sms); });

  // The message text carries markup, so the test can see that it is stored as written.
  bob.client->Execute("sms 2715550001 <i>see you</i> at 8");
  ASSERT_TRUE(WaitUntil([&] { return alice.main().messageFlag(); }));
  ASSERT_EQ(alice.main().receivedSms().entries().size(), 1u);
  const ReceivedSms& sms = alice.main().receivedSms().entries().back();
  EXPECT_EQ(sms.number, "2715550002");
  EXPECT_EQ(sms.text, "<i>see you</i> at 8");  // kept as written, shown as plain text
  EXPECT_EQ(alice.main().TrayPicture(), MAIN_ICONMSGRECEIVED);
  // The light blinks, so the test waits for a tick on which it shows rather than checking once.
  EXPECT_TRUE(WaitUntil([&] { return alice.main().window().Widgets()[MAIN_NEWSMS].visible; }));

  alice.main().window().DeliverCommand(MAIN_NEWSMS);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].text, "<i>see you</i> at 8");
  // Opening the message clears the flag and puts the tray back on the online icon. The message
  // stays in the list, marked read.
  EXPECT_FALSE(alice.main().messageFlag());
  EXPECT_EQ(alice.main().TrayPicture(), MAIN_ICONONLINE);
  EXPECT_EQ(alice.main().receivedSms().entries().size(), 1u);  // read, still listed
  // A second press with nothing new opens nothing.
  alice.main().window().DeliverCommand(MAIN_NEWSMS);
  EXPECT_EQ(opened.size(), 1u);
}

// After 101 messages the list holds 100, and the unread count also stops at 100.
TEST(DesktopAlertsTest, TheReceivedListKeepsAHundred) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  for (int i = 0; i < 101; ++i) alice.main().OnEngineEvent(EngineEvent{EV_SMSRECEIVED, 0, {}, false});
  EXPECT_EQ(alice.main().receivedSms().entries().size(), 100u);
  EXPECT_EQ(alice.main().receivedSms().unread(), 100u);
}

// The voice-message icon takes precedence over the message icon. Once the voice flag is cleared,
// the icon falls back to the message icon, because the short message is still unread.
TEST(DesktopAlertsTest, TheIconShowsTheMostPressingNews) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  MainWindow& main = alice.main();
  main.OnEngineEvent(EngineEvent{EV_SMSRECEIVED, 0, {}, false});
  EXPECT_EQ(main.TrayPicture(), MAIN_ICONMSGRECEIVED);
  main.OnEngineEvent(EngineEvent{EV_VOICEMESSAGE, 1, {}, false});
  EXPECT_TRUE(main.voiceMessageFlag());
  EXPECT_EQ(main.TrayPicture(), MAIN_ICONVOICEMESSAGE);
  // The voice-message light leads to the call log, through its handler.
  int logOpened = 0;
  main.SetCommandHandler(MAIN_LOG, [&] { ++logOpened; });
  main.window().DeliverCommand(MAIN_NEWVOICEMSG);
  EXPECT_FALSE(main.voiceMessageFlag());
  // The log handler runs later from the event loop, not inside DeliverCommand, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return logOpened == 1; }));
  EXPECT_EQ(main.TrayPicture(), MAIN_ICONMSGRECEIVED);
}

// OnEngineEvent returns -1 for a number that is not a contact and 0 for a contact.
TEST(DesktopAlertsTest, PresencePopUpsOnlyForContactsAndOneAtATime) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  MainWindow& main = alice.main();
  // Clears any pop-up left from before, so the null checks below start clean.
  RemoveNotification();
  // Without an address book nobody is a contact.
  EXPECT_EQ(main.OnEngineEvent(EngineEvent{EV_PINGQUERY, 0, "2715550002", true}), -1);
  EXPECT_EQ(CurrentNotification(), nullptr);

  // The contact's name carries markup on purpose.
  main.SetContactLookup([](const std::string& number, std::string* name) {
    if (number != "2715550002") return false;
    *name = "<b>Bob</b>";
    return true;
  });
  EXPECT_EQ(main.OnEngineEvent(EngineEvent{EV_PINGQUERY, 0, "2715550009", true}), -1);
  EXPECT_EQ(CurrentNotification(), nullptr);
  // A short timer lets the pop-up close within the wait below.
  main.notificationTimer().setInterval(300);
  EXPECT_EQ(main.OnEngineEvent(EngineEvent{EV_PINGQUERY, 0, "2715550002", true}), 0);
  QWidget* popup = CurrentNotification();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(main.notificationTimer().isActive());
  // A second one while the first shows is not shown.
  main.ShowNotice("someone else online");
  EXPECT_EQ(CurrentNotification(), popup);
  EXPECT_TRUE(WaitUntil([&] { return CurrentNotification() == nullptr; }));

  // With NotifyLogons off a contact's ping is answered and nothing shows.
  alice.program->settings().WriteNumber(kRootKey, setting::NotifyLogons, 0);
  EXPECT_EQ(main.OnEngineEvent(EngineEvent{EV_PINGQUERY, 0, "2715550002", true}), 0);
  EXPECT_EQ(CurrentNotification(), nullptr);
}

TEST(DesktopAlertsTest, AChatCallAsksAndRingsWithItsOwnSoundUntilTheCallerGivesUp) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  CloseAllBoxes();
  Bob bob(service.Entry(), 0);
  // A chat call should bring a question box and a ring of its own, but no voice ringing text.
  ASSERT_EQ(bob.client->phone().calls().StartCall("2715550001", "", BEARER_CHAT, "hello <b>there</b>", 0, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return !OpenBoxes().empty(); }));
  const QString question = OpenBoxes()[0]->Text();
  EXPECT_TRUE(question.startsWith(QStringLiteral("Incoming chat call from "))) << question.toStdString();
  EXPECT_TRUE(alice.program->sounds()->playing());  // the chat ring
  EXPECT_TRUE(alice.main().incomingText().empty());  // no voice call rings

  // The caller cancels: the box goes and the ring stops, both after the event loop runs.
  bob.client->Execute("cancel");
  EXPECT_TRUE(WaitUntil([&] { return OpenBoxes().empty(); }));
  EXPECT_TRUE(WaitUntil([&] { return !alice.program->sounds()->playing(); }));
}

// The blink timer runs from start-up at kBlinkTickMs. Seeing the message light on, then off, then
// on again shows that it blinks.
TEST(DesktopAlertsTest, LightsThatAskForAttentionBlink) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  MainWindow& main = alice.main();
  EXPECT_EQ(main.blinkTimer().interval(), kBlinkTickMs);
  EXPECT_TRUE(main.blinkTimer().isActive());
  main.OnEngineEvent(EngineEvent{EV_SMSRECEIVED, 0, {}, false});
  const auto lit = [&] { return main.window().Widgets()[MAIN_NEWSMS].visible; };
  EXPECT_TRUE(WaitUntil([&] { return lit(); }));
  EXPECT_TRUE(WaitUntil([&] { return !lit(); }));
  EXPECT_TRUE(WaitUntil([&] { return lit(); }));
  // The online light is steady.
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(main.window().Widgets()[MAIN_ONLINELED].visible);
    QTest::qWait(kBlinkTickMs);
  }
}

TEST(DesktopAlertsTest, ShortcutsRunTheirCommandsUnlessSwitchedOff) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  MainWindow& main = alice.main();
  std::vector<int> ran;
  for (int command : std::vector<int>{MAIN_CHAT, MAIN_PREFS, MAIN_SMS, MAIN_VIDEO, kCommandDebugWindow}) {
    main.SetCommandHandler(command, [&ran, command] { ran.push_back(command); });
  }
  SkinWindow& window = main.window();
  // The shortcuts are Control with C, P, M and V, and Control with Shift and D. Each runs its
  // handler, in the order pressed.
  QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(ran, (std::vector<int>{MAIN_CHAT, MAIN_PREFS, MAIN_SMS, MAIN_VIDEO, kCommandDebugWindow}));

  // Control and the keypad's plus: the volume up by 5 of 100, stored and shown.
  uint32_t volume = 0;
  // Levels are stored in tenths of the shown scale, so 250 is 25/100. One step of 5 adds 50,
  // giving 300, shown as "Volume 30/100" for 2000 ms.
  alice.program->settings().WriteNumber(kRootKey, setting::Volume, 250);
  QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  alice.program->settings().ReadNumber(kRootKey, setting::Volume, &volume);
  EXPECT_EQ(volume, 300u);
  EXPECT_EQ(main.statusText(), "Volume 30/100");
  EXPECT_EQ(main.statusTimerInterval(), 2000);
  // Control with the keypad's slash raises the microphone level instead, shown as 35/100.
  QTest::keyClick(&window, Qt::Key_Slash, Qt::ControlModifier | Qt::KeypadModifier);
  uint32_t recLevel = 0;
  alice.program->settings().ReadNumber(kRootKey, setting::RecLevel, &recLevel);
  EXPECT_EQ(recLevel, 350u);
  EXPECT_EQ(main.statusText(), "Microphone 35/100");
  // The levels stop at their ends.
  for (int i = 0; i < 30; ++i) main.RunCommand(kCommandVolumeUp);
  alice.program->settings().ReadNumber(kRootKey, setting::Volume, &volume);
  EXPECT_EQ(volume, 1000u);

  // With NoShortcuts set, the keys run nothing, and their letters are not typed into the number
  // field either.
  alice.program->settings().WriteNumber(kRootKey, setting::NoShortcuts, 1);
  ran.clear();
  QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(main.numberField(), "");
}

// OnHotKey toggles the window. In closed mode, the first press also leaves closed mode, so the
// next press shows the normal phone.
TEST(DesktopAlertsTest, FTenHidesAndShowsThePhoneAndTheProgramRunsWithoutAGrab) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  // No X11 display here: no grab, and nothing else minds.
  ASSERT_NE(alice.program->hotKey(), nullptr);
  EXPECT_FALSE(alice.program->hotKey()->registered());
  MainWindow& main = alice.main();
  ASSERT_TRUE(main.window().isVisible());
  main.OnHotKey();
  EXPECT_FALSE(main.window().isVisible());
  main.OnHotKey();
  EXPECT_TRUE(main.window().isVisible());
  main.SwitchClosedMode();
  ASSERT_TRUE(main.closedMode());
  main.OnHotKey();  // the closed phone goes, and closed mode with it
  EXPECT_FALSE(main.closedMode());
  EXPECT_FALSE(main.window().isVisible());
  main.OnHotKey();
  EXPECT_TRUE(main.window().isVisible());
}

TEST(DesktopAlertsTest, TheTrayMenuOffersTheWindowsAndReconnectOnlyWhenOffline) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  MainWindow& main = alice.main();
  std::vector<int> ran;
  for (int command : std::vector<int>{MAIN_CHAT, MAIN_SMS, MAIN_KSEARCH, MAIN_LOG}) {
    main.SetCommandHandler(command, [&ran, command] { ran.push_back(command); });
  }
  // The menu has ten entries, one of them a separator with empty text, and the first entry is the
  // default.
  QMenu menu;
  main.FillTrayMenu(&menu);
  std::vector<std::string> texts;
  for (QAction* action : menu.actions()) texts.push_back(action->text().toStdString());
  const std::vector<std::string> expected = {"&Main Program", "&Chat", "&Video call", "Video &message", "&SMS",
                                             "&File transfer", "&Log Viewer", "&K-Search", "", "&Close"};
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(menu.defaultAction(), menu.actions()[0]);
  // Each entry runs its command once the menu has closed.
  menu.actions()[1]->trigger();
  menu.actions()[4]->trigger();
  menu.actions()[6]->trigger();  // the call log, by way of command 1000
  // Triggering queues the commands, and they run after control returns to the event loop, in the
  // order triggered.
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(WaitUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{MAIN_CHAT, MAIN_SMS, MAIN_LOG}));

  // Offline, the menu offers to connect again.
  service.server.reset();
  alice.phone().session().RegisterNow();
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().session().loggedOn(); }, 30000));
  main.FillTrayMenu(&menu);
  // One entry more than before, not ten, so FillTrayMenu replaces the menu's contents rather than
  // adding to them.
  EXPECT_EQ(menu.actions().size(), expected.size() + 1);
}

// The stored volumes are 200 normal and 800 hands-free.
TEST(DesktopAlertsTest, HandsFreeSwitchesTheModeItsLightsAndTheLevelsShown) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  MainWindow& main = alice.main();
  Settings& settings = alice.program->settings();
  settings.WriteNumber(kRootKey, setting::Volume, 200);
  settings.WriteNumber(kRootKey, setting::VolumeHandsfree, 800);
  ASSERT_FALSE(main.handsfree());
  alice.Press(MAIN_HANDSFREE);
  EXPECT_TRUE(main.handsfree());
  const SkinWidgets& w = main.window().Widgets();
  EXPECT_TRUE(w[MAIN_HANDSFREEON].visible);
  EXPECT_TRUE(w[MAIN_HANDSFREEACTIVE].visible);
  EXPECT_FALSE(w[MAIN_HANDSFREE].visible);
  auto* volumeBar = static_cast<SkinScroller*>(main.window().Child(MAIN_VOLUMEBAR));
  ASSERT_NE(volumeBar, nullptr);
  // The bar is reversed and scaled by 100: 800 gives (100 - 80) * 100 = 2000.
  EXPECT_EQ(volumeBar->Position(), (100 - 800 / 10) * 100);
  // Volume keys now change the hands-free volume.
  main.RunCommand(kCommandVolumeDown);
  uint32_t volume = 0;
  settings.ReadNumber(kRootKey, setting::VolumeHandsfree, &volume);
  EXPECT_EQ(volume, 750u);
  // Switching off brings back the normal volume on the bar: (100 - 20) * 100 = 8000.
  alice.Press(MAIN_HANDSFREEACTIVE);
  EXPECT_FALSE(main.handsfree());
  EXPECT_FALSE(main.window().Widgets()[MAIN_HANDSFREEON].visible);
  EXPECT_EQ(volumeBar->Position(), (100 - 200 / 10) * 100);
}

// The watch gets a starter that stores each check's done callback, a 50 ms delay, and a clock the
// test moves by hand. Reports of kinds other than sound and video start no check.
TEST(DesktopDeviceTest, ABurstOfReportsRunsOneCheckAndNoneWhileItAsks) {
  uint32_t now = 1000;
  std::vector<std::function<void()>> running;
  DeviceWatch watch([&](std::function<void()> done) { running.push_back(std::move(done)); }, 50,
                    [&] { return now; });
  watch.OnReports({{"block", "add"}});  // not a sound or video device
  QTest::qWait(100);
  EXPECT_EQ(watch.checksStarted(), 0);
  // Ten sound reports in a burst, followed by 60 ms on the clock, start exactly one check.
  for (int i = 0; i < 5; ++i) watch.OnReports({{"sound", "add"}, {"sound", "change"}});
  now += 60;
  ASSERT_TRUE(WaitUntil([&] { return watch.checksStarted() == 1; }));
  // While the check asks, new reports are ignored.
  watch.OnReports({{"sound", "remove"}});
  now += 60;
  QTest::qWait(100);
  EXPECT_EQ(watch.checksStarted(), 1);
  // Calling the stored done callback ends the check, and a later video report starts a second one.
  running[0]();
  EXPECT_FALSE(watch.checkRunning());
  watch.OnReports({{"video4linux", "add"}});
  now += 60;
  EXPECT_TRUE(WaitUntil([&] { return watch.checksStarted() == 2; }));
}

// With the null devices present, CheckDevicesNow finishes at once and asks nothing.
TEST(DesktopDeviceTest, TheProgramsCheckFindsItsDevicesAndAsksOnlyWhenOneIsGone) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  CloseAllBoxes();
  ASSERT_NE(alice.program->deviceWatch(), nullptr);
  // The null devices are all there: the check ends without a question.
  bool done = false;
  alice.program->CheckDevicesNow([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_TRUE(OpenBoxes().empty());

  // A device gone: the question, once; Yes opens the tuning wizard.
  int wizard = 0;
  alice.main().SetCommandHandler(MAIN_AUDIOTUNING, [&] { ++wizard; });
  int answered = 0;
  // A second request made while the question is open is dropped. Its callback never runs, so the
  // count stays at 1.
  alice.main().AskAboutDeviceChange([&] { ++answered; });
  alice.main().AskAboutDeviceChange([&] { ++answered; });  // still asking: ignored
  ASSERT_EQ(OpenBoxes().size(), 1u);
  EXPECT_TRUE(OpenBoxes()[0]->Text().startsWith(QStringLiteral("Some audio devices have been attached")));
  // The first button is the yes answer: it opens the tuning wizard's command and runs the callback
  // once.
  OpenBoxes()[0]->PressFirstButton();
  EXPECT_EQ(wizard, 1);
  EXPECT_EQ(answered, 1);
}

}  // namespace
