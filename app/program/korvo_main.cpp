// korvo, the desktop program.
//
//   korvo [/min] [/call:NUMBER] ... [--dial-on-logon NUMBER]
//         [--servers LIST] [--data DIR] [--capture DEV] [--playback DEV] [--port N]
//         [--telephone hidraw|hidraw:VENDOR|simulated|none]
//         [--screenshots DIR] [--hang-up-after SECONDS] [--quit-after-call]
//         [--startup-marks IDLE_MS]
//
// The options after the first line are for scripts and demonstrations: a
// local service, sound devices by name ("null", "file:PATH"), and pictures of
// the main window before, during and after a call. --startup-marks prints
// when the main window was shown and when the phone was online (wall-clock
// nanoseconds, for bench/startup_bench.sh), then the peak memory after
// IDLE_MS of idling, and ends.

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program/desktop_program.h"
#include "app/program/restart_program.h"
#include "app/shell/command_line.h"
#include "app/shell/autostart_entry.h"
#include "app/shell/instance_channel.h"
#include "app/shell/package_import.h"
#include "app/windows/crash_notice.h"
#include "app/windows/program_version.h"
#include "app/windows/first_logon_window.h"
#include "app/windows/main_window.h"
#include "app/windows/messaging_windows.h"
#include "app/windows/notice_box.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/paths.h"
#include "app/windows/event_texts.h"
#include "skin/string_table.h"

namespace {

struct DemoOptions {
  std::string screenshots;
  int hangUpAfterS = 0;
  bool quitAfterCall = false;
  int startupMarksIdleMs = -1;  // -1: no start-up marks
};

// Takes the program's own development options out of the arguments.
std::vector<std::string> TakeOwnOptions(int argc, char** argv, ProgramEnvironment* env, DemoOptions* demo) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--servers" && hasValue) {
      env->servers = argv[++i];
    } else if (a == "--data" && hasValue) {
      env->dataDir = argv[++i];
    } else if (a == "--capture" && hasValue) {
      env->captureDevice = argv[++i];
    } else if (a == "--playback" && hasValue) {
      env->playbackDevice = argv[++i];
    } else if (a == "--telephone" && hasValue) {
      env->telephone = argv[++i];
    } else if (a == "--port" && hasValue) {
      env->port = std::atoi(argv[++i]);
    } else if (a == "--screenshots" && hasValue) {
      demo->screenshots = argv[++i];
    } else if (a == "--hang-up-after" && hasValue) {
      demo->hangUpAfterS = std::atoi(argv[++i]);
    } else if (a == "--startup-marks" && hasValue) {
      demo->startupMarksIdleMs = std::atoi(argv[++i]);
    } else if (a == "--quit-after-call") {
      demo->quitAfterCall = true;
    } else {
      rest.push_back(a);
    }
  }
  return rest;
}

void SaveShot(MainWindow& window, const std::string& folder, const char* name) {
  if (folder.empty()) return;
  const std::string path = folder + "/" + name + ".png";
  if (window.window().grab().save(QString::fromStdString(path), "PNG")) {
    std::printf("screenshot: %s\n", path.c_str());
  } else {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  std::fflush(stdout);
}

// Watches the phone for the demonstration: pictures before, during and after
// the call, hanging up after a while and ending the program.
void RunDemonstration(DesktopProgram& program, const DemoOptions& demo, QApplication& app) {
  auto* watch = new QTimer(&app);
  struct State {
    bool online = false, inCall = false, ended = false;
  };
  auto state = std::make_shared<State>();
  QObject::connect(watch, &QTimer::timeout, [&program, demo, &app, state] {
    MainWindow& window = *program.mainWindow();
    tPhone& phone = *program.phone();
    if (!state->online && phone.session().loggedOn()) {
      state->online = true;
      SaveShot(window, demo.screenshots, "before-call");
    }
    if (state->online && !state->inCall && phone.slotCount() > 0) {
      state->inCall = true;
      QTimer::singleShot(2000, &app, [&window, demo] { SaveShot(window, demo.screenshots, "during-call"); });
      if (demo.hangUpAfterS > 0) {
        QTimer::singleShot(demo.hangUpAfterS * 1000, &app, [&window] { window.window().DeliverCommand(MAIN_END); });
      }
    }
    if (state->inCall && !state->ended && phone.slotCount() == 0) {
      state->ended = true;
      QTimer::singleShot(500, &app, [&window, demo, &app] {
        SaveShot(window, demo.screenshots, "after-call");
        if (demo.quitAfterCall) app.exit(kExitNormal);
      });
    }
  });
  watch->start(100);
}

long long WallClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The "VmHWM:" line of /proc/self/status, in kB; -1 when unreadable.
long PeakResidentKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

// For the start-up benchmark: the window shown (once the loop has painted
// it), online, and the peak memory after idling; then the program ends.
void RunStartupMarks(DesktopProgram& program, int idleMs, QApplication& app) {
  QTimer::singleShot(0, &app, [] {
    std::printf("startup-mark shown %lld\n", WallClockNs());
    std::fflush(stdout);
  });
  auto* watch = new QTimer(&app);
  // A measurement aid: a fine poll keeps the "online" figure exact.
  QObject::connect(watch, &QTimer::timeout, [&program, idleMs, &app, watch] {
    if (!program.phone()->session().loggedOn()) return;
    watch->stop();
    std::printf("startup-mark online %lld\n", WallClockNs());
    std::fflush(stdout);
    QTimer::singleShot(idleMs, &app, [&app] {
      std::printf("startup-mark peak-kb %ld\n", PeakResidentKb());
      std::fflush(stdout);
      app.exit(kExitNormal);
    });
  });
  watch->start(2);
}

// What a second start hands over. A number only fills the field: a link
// must never dial by itself.
void TakeHandOver(MainWindow& window, MessagingWindows* messaging, const HandOver& handOver) {
  switch (handOver.kind) {
    case HandOverKind::Number:
      window.FillNumber(handOver.payload);
      break;
    case HandOverKind::Command:
      // The uninstaller asks the program to end; the loop ends as the
      // power menu's Close ends it.
      if (handOver.payload == kHandOverClose) {
        QApplication::exit(kExitNormal);
        break;
      }
      window.ShowAndRaise();
      break;
    case HandOverKind::File:
      // The send window takes the file; the user names the receiver and
      // presses Send.
      window.ShowAndRaise();
      if (messaging != nullptr) messaging->SendFiles({handOver.payload});
      break;
  }
}

// Gives way to a running instance: it gets the number, or is brought to
// the front. True when one took the hand-over.
bool HandToRunningInstance(const StartOptions& options) {
  HandOver handOver{HandOverKind::Command, {}};
  if (!options.sendFile.empty()) handOver = HandOver{HandOverKind::File, options.sendFile};
  if (!options.callNumber.empty()) handOver = HandOver{HandOverKind::Number, options.callNumber};
  return SendToRunningInstance(handOver) == 0;
}

// After the first logon: the new number, and whether to start with the
// desktop. Neither box holds up the start.
void AfterFirstLogon(const std::string& number) {
  NoticeBox::Open(TableUtf8(STR_KONUMBERIS) + number, NoticeButtons::kOk, [](int) {
    NoticeBox::Open(TableUtf8(STR_STARTAUTOMATICALLY), NoticeButtons::kYesNo, [](int answer) {
      if (answer != kNoticeAccepted) return;
      const std::string program = QCoreApplication::applicationFilePath().toStdString();
      if (CreateAutostartEntry(program) != 0) std::fprintf(stderr, "korvo: cannot write the auto-start entry\n");
    });
  });
}

// Imports the packages a file manager opened with Korvo. A package that is
// refused leaves nothing behind; the exit code is that of the last failure.
int ImportPackages(const std::vector<std::string>& packages, const ProgramEnvironment& env) {
  const std::string dataDir = env.dataDir.empty() ? DataDir() : env.dataDir;
  int exitCode = kExitNormal;
  for (const std::string& package : packages) {
    const ImportResult result = ImportPackage(package, dataDir);
    std::fprintf(result.code < 0 ? stderr : stdout, "korvo: %s\n", result.message.c_str());
    if (result.code < 0) exitCode = kExitFailure;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // The crash report's own notice process: korvo --crash-notice <log>.
  if (argc == 3 && std::string(argv[1]) == kCrashNoticeOption) return RunCrashNotice(argc, argv, argv[2]);
  InstallDesktopCrashReport(ProgramVersionText(), ProgramBuildText());
  ProgramEnvironment env;
  DemoOptions demo;
  const StartOptions options = ParseStartOptions(TakeOwnOptions(argc, argv, &env, &demo));
  // Help and mistakes are answered before any display is needed.
  if (options.showHelp) {
    std::printf("%s", StartOptionsHelp().c_str());
    std::printf("development options: [--servers LIST] [--data DIR] [--capture DEV] [--playback DEV] [--port N]\n"
                "                     [--telephone hidraw|hidraw:VENDOR|simulated|none]\n"
                "                     [--screenshots DIR] [--hang-up-after SECONDS] [--quit-after-call]\n"
                "                     [--startup-marks IDLE_MS]\n");
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "korvo: %s\n%s", options.error.c_str(), StartOptionsHelp().c_str());
    return 2;
  }

  // /copypkg: import each package into the user's data folder, report, end.
  if (!options.copyPackages.empty()) return ImportPackages(options.copyPackages, env);

  // A restart: the old instance must be gone before this one takes over.
  WaitForRestartedPredecessor();
  // One instance per user: a second start hands its work over and ends.
  InstanceServer instance;
  const int listening = instance.Listen();
  if (listening == -1) {
    // A completed hand-over of a file or number ends with 0; a plain second
    // start gives way with -1.
    const bool work = !options.callNumber.empty() || !options.sendFile.empty();
    return HandToRunningInstance(options) && work ? kExitNormal : kExitFailure;
  }
  if (listening < 0) {
    std::fprintf(stderr, "korvo: cannot open the hand-over channel (%s); a second start cannot reach this one\n",
                 instance.error().c_str());
  }

  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  DesktopProgram program(env);
  std::string error;
  if (program.Prepare(&error) != 0) {
    std::fprintf(stderr, "korvo: %s\n", error.c_str());
    return kExitNormal;
  }

  int exitCode = kExitNormal;
  auto startPhone = [&] {
    // A protected account: nothing starts before the password is given.
    if (program.AskLogonPassword() != kExitNormal) {
      exitCode = kExitLogonRefused;
      QCoreApplication::exit(exitCode);
      return;
    }
    if (program.StartPhone(&error) != 0) {
      std::fprintf(stderr, "korvo: %s\n", error.c_str());
      exitCode = kExitFailure;
      QCoreApplication::exit(exitCode);
      return;
    }
    MainWindow& window = *program.mainWindow();
    if (!options.minimised) window.ShowAndRaise();
    // A number from a link only fills the field; the user presses Send.
    if (!options.callNumber.empty()) window.FillNumber(options.callNumber);
    if (!options.dialOnLogon.empty()) window.DialWhenOnline(options.dialOnLogon);
    if (!options.sendFile.empty() && program.messaging() != nullptr) program.messaging()->SendFiles({options.sendFile});
    if (listening == 0 && instance.FileDescriptor() >= 0) {
      auto* notifier = new QSocketNotifier(instance.FileDescriptor(), QSocketNotifier::Read, &app);
      QObject::connect(notifier, &QSocketNotifier::activated, [&instance, &window, &program] {
        for (const HandOver& handOver : instance.ReadPending()) TakeHandOver(window, program.messaging(), handOver);
      });
    }
    if (!demo.screenshots.empty() || demo.quitAfterCall || demo.hangUpAfterS > 0) {
      if (!demo.screenshots.empty()) QDir().mkpath(QString::fromStdString(demo.screenshots));
      RunDemonstration(program, demo, app);
    }
    if (demo.startupMarksIdleMs >= 0) RunStartupMarks(program, demo.startupMarksIdleMs, app);
  };

  if (program.NeedsFirstLogon()) {
    program.OpenFirstLogon([&](bool accepted) {
      if (!accepted) {
        exitCode = kExitFailure;
        QCoreApplication::exit(exitCode);
        return;
      }
      const LogonOutcome& outcome = program.firstLogon()->outcome();
      AfterFirstLogon(outcome.shownNumber.empty() ? outcome.ownNumber : outcome.shownNumber);
      QTimer::singleShot(0, &app, startPhone);
    });
  } else {
    QTimer::singleShot(0, &app, startPhone);
  }
  const int loop = app.exec();
  instance.Close();
  return exitCode != kExitNormal ? exitCode : loop;
}
