/*
 * Sets up crash reporting for the desktop program and runs the separate notice process that tells
 * the user about a crash. At start, InstallDesktopCrashReport registers this program's own path
 * with kCrashNoticeOption as the notice command. That later process enters RunCrashNotice with the
 * log path, adds symbols to the log, reads it and shows the text built from it.
 */
#include "app/windows/crash_notice.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/crash_log.h"
#include "platform/crash_report.h"

namespace {

std::string ProgramFile() {
  char path[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length. On
  // failure the path is empty and no notice command is set.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && platform[0] != '\0') return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

}  // namespace

void InstallDesktopCrashReport(const std::string& version, const std::string& build) {
  CrashReportOptions options;
  options.version = version;
  options.build = build;
  const std::string program = ProgramFile();
  if (!program.empty()) options.noticeCommand = {program, kCrashNoticeOption};
  if (InstallCrashReport(options) != 0) {
    std::fprintf(stderr, "korvo: cannot open the crash log %s; a crash will not be reported\n",
                 CrashLogPath().c_str());
  }
}

int RunCrashNotice(int argc, char** argv, const std::string& logPath) {
  // Names the report's functions first, so the log the user sends has them.
  AddCrashSymbols(logPath);
  std::ifstream in(logPath, std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  const std::string text = CrashNoticeText(log.str(), logPath, kCrashSupportAddress);
  if (!HasDisplay()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 0;
  }
  QApplication app(argc, argv);
  QMessageBox box(QMessageBox::Critical, "Crash", QString::fromStdString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return 0;
}
