/*
 * Restarts the running program. RestartProgram starts its own executable (read from
 * /proc/self/exe) detached, passing the RestartArguments and an environment variable that holds
 * the current process id, then asks the Qt event loop to exit. The new process calls
 * WaitForRestartedPredecessor, which reads and removes that variable and passes the id to
 * WaitForProcessEnd. That function waits on a pidfd or, when none can be opened, checks every 50
 * ms.
 */
#include "app/program/restart_program.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Signal 0 sends nothing. EPERM means the process exists under another user, so it still counts as
// alive.
bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::string OwnProgramPath() {
  char path[4096];
  // readlink does not terminate the text, so only the returned length bounds it.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<size_t>(length));
}

}  // namespace

std::vector<std::string> RestartArguments(const std::string& programPath) { return {programPath, "/delaystart"}; }

int RestartProgram() {
  const std::string program = OwnProgramPath();
  if (program.empty()) return -1;
  const std::vector<std::string> arguments = RestartArguments(program);
  QStringList rest;
  for (size_t i = 1; i < arguments.size(); ++i) rest << QString::fromStdString(arguments[i]);
  QProcess process;
  process.setProgram(QString::fromStdString(program));
  process.setArguments(rest);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kRestartWaitPidVariable, QString::number(getpid()));
  process.setProcessEnvironment(environment);
  if (!process.startDetached()) return -1;
  QCoreApplication::exit(0);
  return 0;
}

bool WaitForProcessEnd(pid_t pid, int maxMs) {
  if (pid <= 0 || !ProcessExists(pid)) return true;
  // A process descriptor becomes readable when the process ends: no polling.
  const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (descriptor >= 0) {
    pollfd watch{descriptor, POLLIN, 0};
    int ready;
    do {
      ready = poll(&watch, 1, maxMs);
    } while (ready < 0 && errno == EINTR);
    close(descriptor);
    // A timeout or a poll error still counts as success if the process has exited in the meantime.
    return ready > 0 || !ProcessExists(pid);
  }
  // Kernels without process descriptors: look now and then.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  while (ProcessExists(pid)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void WaitForRestartedPredecessor() {
  const char* text = std::getenv(kRestartWaitPidVariable);
  if (text == nullptr) return;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  // The whole text must parse, so "123x" fails, and it must name neither pid 1 nor this process.
  // The variable is dropped even when invalid.
  const bool valid = end != text && *end == '\0' && pid > 1 && pid != getpid();
  unsetenv(kRestartWaitPidVariable);  // a later restart sets its own
  if (valid) WaitForProcessEnd(static_cast<pid_t>(pid), kRestartWaitMs);
}
