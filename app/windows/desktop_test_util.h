#pragma once
// What the desktop program's tests share: one offscreen application and a
// program folder with the default skin, sounds and ring, a reference
// service on loopback, bob as a console client, alice as the desktop
// program, waiting on the event loop, and comparing window pictures with
// the reference pictures in docs/screenshots.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/program/desktop_program.h"
#include "app/windows/first_logon_window.h"
#include "app/windows/main_window.h"
#include "cli/console_client.h"
#include "engine/engine_test_util.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/paths.h"
#include "platform/test_folder_test_util.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"
#include "skin/toolkit/dialogs.h"
#include "skin/toolkit/skin_window.h"
#include "skin/widget_names.h"

// One application for the whole test program, on the offscreen platform,
// and one program folder holding the default skin.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { app_.reset(); }
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "korvo_desktop_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    programDir = MakeTestFolder("desktop-program");
    std::filesystem::create_directories(programDir + "/Skins");
    std::filesystem::copy_file(KORVO_BUILD_DIR "/Skins/Default.Kxk", programDir + "/Skins/Default.Kxk");
    std::filesystem::create_directories(programDir + "/Sounds");
    std::filesystem::copy_file(KORVO_BUILD_DIR "/Sounds/Default.Kxo", programDir + "/Sounds/Default.Kxo");
    std::filesystem::create_directories(programDir + "/Wavs");
    std::filesystem::copy_file(KORVO_BUILD_DIR "/Wavs/ring.wav", programDir + "/Wavs/ring.wav");
    SetProgramDir(programDir);
  }
  static inline std::string programDir;

 private:
  std::unique_ptr<QApplication> app_;
};
inline const auto* const kDesktopEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// Runs the event loop until the condition holds; false on timeout.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(10);
  }
  return true;
}

// Drives modal skinned pages: what to do once a page of a section is shown
// (run from the event loop, after the page opened), and the answer every
// message box gets (counted in `messages`).
struct PageDriver {
  explicit PageDriver(int answer = kMessageResultCancel) : messageAnswer(answer) {
    SetDialogShownHook([this](SkinWindow* window) {
      if (window->Section() == SECTION_POPUP) {
        ++messages;
        EndSkinnedDialog(window, messageAnswer);
        return;
      }
      const auto found = onShown.find(window->Section());
      if (found == onShown.end()) return;
      auto action = found->second;
      QTimer::singleShot(0, window, [action, window] { action(window); });
    });
  }
  ~PageDriver() { SetDialogShownHook(nullptr); }
  PageDriver(const PageDriver&) = delete;
  PageDriver& operator=(const PageDriver&) = delete;

  std::map<int, std::function<void(SkinWindow*)>> onShown;
  int messages = 0;
  int messageAnswer;
};

// A reference service with two subscribers on a free loopback port.
struct Service {
  Service() {
    EXPECT_EQ(store.Open(":memory:"), 0);
    store.Add("alice", "secret1", "2715550001", "Alice");
    store.Add("bob", "secret2", "2715550002", "Bob");
    server = std::make_unique<UdpServer>(store, ServiceOptions{});
    EXPECT_EQ(server->Start(LoopbackEndpoint(0)), 0);
  }
  std::string Entry() const { return "127.0.0.1:" + std::to_string(EndpointPort(server->localEndpoint())); }
  SubscriberStore store;
  std::unique_ptr<UdpServer> server;
};

// Bob: a console client, online, answering as told (-1: as stored);
// adjust sets further options.
struct Bob {
  // Another subscriber of the service may play the part: user and password.
  Bob(const std::string& servers, int autoanswer, const std::function<void(ConsoleOptions&)>& adjust = nullptr,
      const std::string& logon = "bob secret2") {
    home = MakeTestFolder("desktop-bob");
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ConsoleOptions options;
    options.servers = servers;
    options.dataDir = home + "/data";
    options.port = 0;
    options.autoanswer = autoanswer;
    options.captureDevice = "null";
    options.playbackDevice = "null";
    if (adjust) adjust(options);
    client = std::make_unique<ConsoleClient>(options, nullptr);
    EXPECT_TRUE(client->Start());
    client->Execute("logon " + logon);
    client->Execute("online");
    EXPECT_TRUE(Saw("EV_SERVERSTATUS 1002"));
  }
  bool Saw(const std::string& prefix, int timeoutMs = 10000) {
    // The window's events need the loop while bob waits.
    return WaitUntil([&] { return client->WaitForLine(prefix, 0); }, timeoutMs);
  }
  std::string home;
  std::unique_ptr<ConsoleClient> client;
};

// Alice: the desktop program with settings and data of its own.
struct Alice {
  // adjust sets further parts of the environment.
  Alice(const std::string& servers, int ringTimeoutMs = 60000, const std::string& playback = "null",
        int autoanswer = -1, const std::function<void(ProgramEnvironment&)>& adjust = nullptr) {
    home = MakeTestFolder("desktop-alice");
    ProgramEnvironment env;
    env.programDir = DesktopEnvironment::programDir;
    env.dataDir = home + "/data";
    env.settingsPath = home + "/settings";
    env.servers = servers;
    env.captureDevice = "null";
    env.playbackDevice = playback;
    env.port = 0;
    env.ringTimeoutMs = ringTimeoutMs;
    env.autoanswer = autoanswer;
    if (adjust) adjust(env);
    program = std::make_unique<DesktopProgram>(env);
    std::string error;
    EXPECT_EQ(program->Prepare(&error), 0) << error;
  }
  // The first-logon window, filled in and confirmed with clicks and keys.
  bool LogOnThroughWindow(const char* user, const char* password) {
    done = -1;
    FirstLogonWindow* logon = program->OpenFirstLogon([this](bool ok) { done = ok ? 1 : 0; });
    if (logon->userField() == nullptr || logon->passwordField() == nullptr) return false;
    logon->userField()->clear();
    logon->passwordField()->clear();
    QTest::keyClicks(logon->userField(), user);
    QTest::keyClicks(logon->passwordField(), password);
    Click(logon->window(), LOGON_OK);
    return WaitUntil([&] { return done != -1 || (!logon->busy() && !logon->statusLine().empty()); }) && done == 1;
  }
  // First start, then the phone, online.
  void StartOnline() {
    ASSERT_TRUE(program->NeedsFirstLogon());
    ASSERT_TRUE(LogOnThroughWindow("alice", "secret1"));
    std::string error;
    ASSERT_EQ(program->StartPhone(&error), 0) << error;
    main().ShowAndRaise();
    ASSERT_TRUE(WaitUntil([&] { return phone().session().loggedOn(); }));
  }
  // A click's command is posted; it runs once the loop turns.
  static void Click(SkinWindow& window, int control) {
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, window.WidgetRect(control).center());
    QCoreApplication::processEvents();
  }
  void Press(int control) { Click(main().window(), control); }
  MainWindow& main() { return *program->mainWindow(); }
  // Dials a number through the field and Send; true once bob's call started
  // and alice has the call.
  bool CallFromTheField(Bob& bob, const std::string& number) {
    main().FillNumber(number);
    Press(MAIN_SEND);
    return bob.Saw("EV_CALLSTARTED") && WaitUntil([&] { return phone().slotCount() == 1; });
  }
  tPhone& phone() { return *program->phone(); }
  std::string home;
  std::unique_ptr<DesktopProgram> program;
  int done = -1;
};

// Pictures of the window's states, compared with the reference pictures in
// docs/screenshots within a tolerance (the clock and the cursor change).
// KORVO_UPDATE_SCREENSHOTS=1 writes them anew; look at each before
// committing it.
inline constexpr int kChannelTolerance = 40;
inline constexpr double kPixelTolerance = 0.02;

inline double DifferentShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  long different = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > kChannelTolerance || std::abs(qGreen(p) - qGreen(q)) > kChannelTolerance ||
          std::abs(qBlue(p) - qBlue(q)) > kChannelTolerance) {
        ++different;
      }
    }
  }
  return static_cast<double>(different) / (a.width() * a.height());
}

inline void MatchesReference(QWidget& window, const char* name) {
  QTest::qWait(150);  // a display tick
  const QImage taken = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString path = QStringLiteral(KORVO_SOURCE_DIR "/docs/screenshots/") + name + ".png";
  const char* update = getenv("KORVO_UPDATE_SCREENSHOTS");
  if (update != nullptr && update[0] == '1') {
    ASSERT_TRUE(taken.save(path, "PNG")) << path.toStdString();
    return;
  }
  const QImage reference(path);
  ASSERT_FALSE(reference.isNull()) << "no reference picture " << path.toStdString();
  EXPECT_LE(DifferentShare(taken, reference.convertToFormat(QImage::Format_RGB32)), kPixelTolerance) << name;
}
