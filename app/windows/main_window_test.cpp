// The desktop program end to end: real engines against the reference
// service on loopback, the window driven by synthesised clicks and keys on
// the offscreen platform, with null sound devices (a file device where a
// test listens to what was played). Controls are found by their skin
// element names.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/program/desktop_program.h"
#include "app/windows/desktop_test_util.h"
#include "app/setting_names.h"
#include "app/settings.h"
#include "app/shell/event_sound_player.h"
#include "app/windows/first_logon_window.h"
#include "app/windows/main_window.h"
#include "audio/audio_output.h"
#include "audio/wav_file.h"
#include "cli/console_client.h"
#include "engine/call_control.h"
#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/paths.h"
#include "platform/test_folder_test_util.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"
#include "skin/widget_names.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

TEST(DesktopTest, FirstStartLogsOnAndShowsWhoAndTheServerState) {
  Service service;
  Alice alice(service.Entry());
  ASSERT_TRUE(alice.program->NeedsFirstLogon());
  // A wrong password keeps the window open with a reason.
  EXPECT_FALSE(alice.LogOnThroughWindow("alice", "wrong"));
  EXPECT_EQ(alice.program->firstLogon()->statusLine(), "Incorrect password");
  EXPECT_TRUE(alice.program->NeedsFirstLogon());

  alice.StartOnline();
  EXPECT_FALSE(alice.program->NeedsFirstLogon());
  EXPECT_EQ(alice.main().IdentityText(), "Alice  271-555-0001");
  EXPECT_EQ(alice.main().ServerStateText(), "Online");
  EXPECT_EQ(alice.main().TrayPicture(), MAIN_ICONONLINE);
  const SkinWidgets& lights = alice.main().window().Widgets();
  EXPECT_TRUE(WaitUntil([&] { return lights[MAIN_ONLINELED].visible && !lights[MAIN_OFFLINELED].visible; }));
}

TEST(DesktopTest, OtherWindowsHookFeatureButtonsAndEngineEvents) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  int opened = 0;
  alice.main().SetCommandHandler(MAIN_CHAT, [&] { ++opened; });
  alice.Press(MAIN_CHAT);
  EXPECT_EQ(opened, 1);

  // The first listener that takes an event answers it; the main window and
  // later listeners never see it. A listener may remove itself as it runs.
  std::vector<std::string> seen;
  int first = 0;
  first = alice.main().AddEventListener([&](const EngineEvent& event, intptr_t* answer) {
    seen.push_back("first " + std::to_string(event.code));
    alice.main().RemoveEventListener(first);
    *answer = 7;
    return event.code == EV_QUERYDONE;
  });
  alice.main().AddEventListener([&](const EngineEvent& event, intptr_t*) {
    seen.push_back("second " + std::to_string(event.code));
    return false;
  });
  // (EV_QUERYDONE: the address book, installed first, looks at it and lets it pass.)
  EXPECT_EQ(alice.main().OnEngineEvent(EngineEvent{EV_QUERYDONE, 1, "", false}), 7);
  EXPECT_EQ(alice.main().OnEngineEvent(EngineEvent{EV_QUERYDONE, 1, "", false}), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"first " + std::to_string(EV_QUERYDONE),
                                            "second " + std::to_string(EV_QUERYDONE)}));
  // A presence ping is answered by the address book: -1 for a stranger.
  EXPECT_EQ(alice.main().OnEngineEvent(EngineEvent{EV_PINGQUERY, 0, "2715550002", true}), -1);
}

TEST(DesktopTest, KeypadFollowsTheZeroAndDashRules) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  alice.Press(MAIN_0);
  EXPECT_EQ(alice.main().numberField(), "+");
  alice.Press(MAIN_0);
  EXPECT_EQ(alice.main().numberField(), "0");
  for (int key : {MAIN_1, MAIN_2, MAIN_3, MAIN_4, MAIN_5, MAIN_6, MAIN_7, MAIN_8, MAIN_9}) alice.Press(key);
  EXPECT_EQ(alice.main().numberField(), "0123456789");
  EXPECT_EQ(alice.main().DisplayText(), "012-345-6789");
  QTest::keyClick(&alice.main().window(), Qt::Key_Backspace);
  EXPECT_EQ(alice.main().numberField(), "012345678");
  alice.Press(MAIN_END);  // nothing to hang up: the field empties
  EXPECT_EQ(alice.main().numberField(), "");
}

TEST(DesktopTest, DialByKeypadTalkAndHangUp) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  for (int key : {MAIN_2, MAIN_7, MAIN_1, MAIN_5, MAIN_5, MAIN_5, MAIN_0, MAIN_0, MAIN_0, MAIN_2}) alice.Press(key);
  // The first 0 on a non-empty field is a plain 0.
  EXPECT_EQ(alice.main().numberField(), "2715550002");
  EXPECT_EQ(alice.main().DisplayText(), "271-555-0002");
  alice.Press(MAIN_SEND);
  EXPECT_EQ(alice.main().numberField(), "");
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return alice.main().DisplayText() == "Connected to Bob"; }))
      << alice.main().DisplayText();
  EXPECT_TRUE(WaitUntil([&] { return alice.main().window().Widgets()[MAIN_ACTIVELED].visible; }));

  alice.Press(MAIN_END);
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
  std::string stored;
  alice.program->settings().ReadText(kRootKey, setting::LastCalledNumber, &stored);
  EXPECT_EQ(stored, "2715550002");
}

TEST(DesktopTest, TypedNumberLosesPrefixAndDashesAndEmptySendRedials) {
  Service service;
  Bob bob(service.Entry(), 2);
  Alice alice(service.Entry());
  alice.StartOnline();
  SkinWindow& window = alice.main().window();
  window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &window; }));
  QTest::keyClicks(&window, "Ko271-555-0002");
  EXPECT_EQ(alice.main().numberField(), "Ko271-555-0002");
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  alice.Press(MAIN_END);
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
  // Late packets of the old call must not end the new one between the same
  // two endpoints.
  QTest::qWait(500);

  // Send on an empty field calls the last number again.
  ASSERT_EQ(alice.main().numberField(), "");
  alice.Press(MAIN_SEND);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1; }));
  alice.Press(MAIN_END);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
}

TEST(DesktopTest, IncomingCallRingsWithoutFocusAndEnterAnswersOnlyWithFocus) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  Bob bob(service.Entry(), 0);
  SkinWindow& window = alice.main().window();
  // The user types in another program while the call comes in.
  QLineEdit elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &elsewhere; }));
  window.hide();
  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().incomingText().empty(); }));
  EXPECT_EQ(alice.main().incomingText(), "Bob");
  EXPECT_EQ(alice.main().DisplayText(), "Incoming voice call\nBob. Accept?");
  EXPECT_EQ(alice.main().TrayPicture(), MAIN_ICONINCOMINGCALL);
  EXPECT_TRUE(window.isVisible());
  // The window was shown asking not to be activated. The offscreen platform
  // activates every window it shows anyway; a window manager keeps the
  // keyboard where it was, as the other program has it here again.
  EXPECT_TRUE(alice.main().shownWithoutFocus());
  elsewhere.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &elsewhere; }));

  // Enter typed while the keyboard is elsewhere does not answer.
  QTest::keyClick(&window, Qt::Key_Return);
  QTest::qWait(200);
  EXPECT_EQ(alice.phone().calls().state(), SETUP_INCOMING);

  window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &window; }));
  QTest::keyClick(&window, Qt::Key_Return);
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1 && alice.main().incomingText().empty(); }));
  EXPECT_EQ(alice.main().TrayPicture(), MAIN_ICONONLINE);
  alice.Press(MAIN_END);
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
}

// The samples of a finished WAV file louder than a quiet floor.
size_t LoudSamplesIn(const std::string& path) {
  WavReader reader;
  if (reader.Open(path) != kWavOk) return 0;
  std::vector<int16_t> samples(reader.samplesLeft());
  const int got = reader.ReadSamples(samples.data(), static_cast<int>(samples.size()));
  size_t loud = 0;
  for (int i = 0; i < got; ++i) loud += std::abs(samples[static_cast<size_t>(i)]) > 200 ? 1 : 0;
  return loud;
}

TEST(DesktopSoundTest, AnIncomingCallRingsIntoTheRingerOutputUntilAnswered) {
  Service service;
  const std::string heard = MakeTestFolder("desktop-heard");
  Alice alice(service.Entry(), 60000, "file:" + heard + "/out.wav");
  alice.StartOnline();
  EventSoundPlayer* sounds = alice.program->sounds();
  ASSERT_NE(sounds, nullptr);
  for (const auto& slot : sounds->loadedSounds()) EXPECT_FALSE(slot.empty());  // the default scheme was loaded
  Bob bob(service.Entry(), 0);
  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().incomingText().empty(); }));
  EXPECT_TRUE(sounds->ringing());
  // A second of the ring reaches the ringer's own output (the file grows
  // as it plays); the engine's outputs stay free for the calls.
  const std::string ringHeard = heard + "/out-ringer.wav";
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ignored;
    return std::filesystem::file_size(ringHeard, ignored) > 44 + 32000 * 2 + 1000;
  }, 20000));

  alice.Press(MAIN_SEND);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1 && alice.main().incomingText().empty(); }));
  EXPECT_FALSE(sounds->ringing());
  EXPECT_FALSE(sounds->playing());
  EXPECT_EQ(alice.program->ringerOutput()->threadState(), 0);  // the output was let go: the ring is silent
  EXPECT_EQ(alice.phone().promptOutput().threadState(), 0);
  // The device heard the ring, not silence.
  EXPECT_GT(LoudSamplesIn(ringHeard), 16000u);
}

TEST(DesktopSoundTest, RingingStopsWhenTheCallerGivesUp) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  Bob bob(service.Entry(), 0);
  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(WaitUntil([&] { return alice.program->sounds()->ringing(); }));
  bob.client->Execute("cancel");
  EXPECT_TRUE(WaitUntil([&] { return !alice.program->sounds()->ringing(); }));
  EXPECT_TRUE(alice.main().incomingText().empty());
}

TEST(DesktopSoundTest, TheAutoAnswerRingRepeatEndsWithTheCall) {
  Service service;
  Alice alice(service.Entry(), 60000, "null", 2);
  alice.StartOnline();
  // Auto-answer at once, not after the no-answer time.
  alice.phone().settings.cfnaWait = 0;
  EventSoundPlayer* sounds = alice.program->sounds();
  Bob bob(service.Entry(), 0);
  bob.client->Execute("call 2715550001");
  // Answered at once; the ring goes on to say the microphone is open.
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1 && alice.main().ringRepeating(); }));
  EXPECT_TRUE(sounds->ringing());
  EXPECT_GE(sounds->ringsStarted(), 1);
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));
  bob.client->Execute("hangup");
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return !sounds->ringing() && !alice.main().ringRepeating(); }));
}

TEST(DesktopTest, UnansweredCallIsRefusedAndShowsTheMissedCallIcon) {
  Service service;
  Alice alice(service.Entry(), /*ringTimeoutMs=*/300);
  alice.StartOnline();
  Bob bob(service.Entry(), 0);
  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(WaitUntil([&] { return alice.main().missedCall(); }));
  EXPECT_TRUE(alice.main().incomingText().empty());
  EXPECT_EQ(alice.main().TrayPicture(), MAIN_ICONMISSEDCALLS);
  EXPECT_TRUE(WaitUntil([&] { return alice.main().window().Widgets()[MAIN_MISSEDCALLS].visible; }));
  ASSERT_TRUE(bob.Saw("EV_REFUSED"));
  EXPECT_EQ(alice.phone().slotCount(), 0);

  // Pressing the light clears it.
  alice.main().window().DeliverCommand(MAIN_MISSEDCALLS);
  EXPECT_FALSE(alice.main().missedCall());
  EXPECT_EQ(alice.main().TrayPicture(), MAIN_ICONONLINE);
}

TEST(DesktopTest, CallEndTextsOnTheStatusLine) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  const struct {
    int cause;
    const char* text;
  } cases[] = {
      {28, "The connection with the party Anonymous has been lost"},
      {1, "Anonymous has hung up"},
      {0, "Disconnected from Anonymous"},
  };
  for (const auto& c : cases) {
    alice.main().OnEngineEvent(EngineEvent{EV_CALLENDED, c.cause, {}, false});
    EXPECT_EQ(alice.main().DisplayText(), c.text);
    EXPECT_TRUE(alice.main().statusTimerActive());
    EXPECT_EQ(alice.main().statusTimerInterval(), 5000) << c.cause;
  }
  // Typing removes it.
  alice.Press(MAIN_5);
  EXPECT_EQ(alice.main().statusText(), "");
  EXPECT_EQ(alice.main().DisplayText(), "5");
}

}  // namespace

namespace {


TEST(DesktopScreenshotTest, IdleRingingInCallAndClosed) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  SkinWindow& window = alice.main().window();
  ASSERT_TRUE(WaitUntil([&] { return window.Widgets()[MAIN_ONLINELED].visible; }));
  MatchesReference(window, "main_idle");

  for (int key : {MAIN_2, MAIN_7, MAIN_1, MAIN_5, MAIN_5, MAIN_5, MAIN_0, MAIN_1, MAIN_0, MAIN_1}) alice.Press(key);
  MatchesReference(window, "main_number");
  alice.Press(MAIN_END);

  Bob bob(service.Entry(), 0);
  bob.client->Execute("call 2715550001");
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().incomingText().empty(); }));
  MatchesReference(window, "main_ringing");

  alice.Press(MAIN_SEND);
  ASSERT_TRUE(WaitUntil([&] { return alice.phone().slotCount() == 1 && alice.main().incomingText().empty(); }));
  ASSERT_TRUE(WaitUntil([&] { return window.Widgets()[MAIN_ACTIVELED].visible; }));
  MatchesReference(window, "main_in_call");

  alice.main().SwitchClosedMode();
  ASSERT_TRUE(alice.main().closedMode());
  EXPECT_FALSE(window.isVisible());
  SkinWindow& closed = alice.main().closedPhone()->window();
  EXPECT_TRUE(closed.isVisible());
  MatchesReference(closed, "closed_phone");
  // Its power key hides the phone and leaves closed mode.
  QTest::mouseClick(&closed, Qt::LeftButton, Qt::NoModifier, closed.WidgetRect(CLOSEDMAIN_POWER).center());
  ASSERT_TRUE(WaitUntil([&] { return !alice.main().closedMode(); }));
  EXPECT_FALSE(window.isVisible());

  alice.Press(MAIN_END);
  ASSERT_TRUE(bob.Saw("EV_CALLENDED"));
}

}  // namespace

namespace {

std::vector<QWidget*> OpenBoxes() {
  std::vector<QWidget*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("NoticeBox") && w->isVisible()) boxes.push_back(w);
  }
  return boxes;
}

TEST(DesktopTest, EventBoxesDoNotBlockAndServerBoxesComeOneAtATime) {
  Service service;
  Alice alice(service.Entry());
  alice.StartOnline();
  // Boxes earlier tests left open (a refused first logon, say).
  for (QWidget* box : OpenBoxes()) static_cast<NoticeBox*>(box)->Dismiss();
  ASSERT_TRUE(OpenBoxes().empty());
  // Each handler returns at once with the box open.
  alice.main().OnEngineEvent(EngineEvent{EV_SERVERSTATUS, 10, {}, false});
  alice.main().OnEngineEvent(EngineEvent{EV_SERVERSTATUS, 19, {}, false});
  ASSERT_EQ(OpenBoxes().size(), 1u);
  EXPECT_EQ(static_cast<NoticeBox*>(OpenBoxes()[0])->Text(),
            QStringLiteral("Error registering on server:\nAuthorization failed"));
  alice.main().OnEngineEvent(EngineEvent{EV_LOOPCALL, 0, {}, true});
  EXPECT_EQ(OpenBoxes().size(), 2u);
  // Once the server box is answered, the next server message shows.
  for (QWidget* box : OpenBoxes()) static_cast<NoticeBox*>(box)->PressFirstButton();
  QTest::qWait(10);
  EXPECT_TRUE(OpenBoxes().empty());
  alice.main().OnEngineEvent(EngineEvent{EV_SERVERSTATUS, 19, {}, false});
  ASSERT_EQ(OpenBoxes().size(), 1u);
  EXPECT_EQ(static_cast<NoticeBox*>(OpenBoxes()[0])->Text(), QStringLiteral("The account has been blocked"));
  static_cast<NoticeBox*>(OpenBoxes()[0])->Dismiss();
}

// The first line of a peer's text is data: markup is shown as written.
TEST(DesktopTest, BoxTextIsPlain) {
  NoticeBox* box = NoticeBox::Open("<b>Mallory</b> &amp; co", NoticeButtons::kOk, nullptr);
  EXPECT_EQ(box->Text(), QStringLiteral("<b>Mallory</b> &amp; co"));
  const QImage picture = box->grab().toImage();
  EXPECT_FALSE(picture.isNull());
  box->Dismiss();
}

}  // namespace
