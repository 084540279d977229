#include "app/program/restart_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace {

TEST(RestartProgram, TheNewInstanceStartsDelayed) {
  EXPECT_EQ(RestartArguments("/opt/korvo/korvo"), (std::vector<std::string>{"/opt/korvo/korvo", "/delaystart"}));
}

// A child that lives for a while; it is reaped by a thread of its own so
// that its end is seen as the end of a process (not a zombie).
pid_t StartSleeper(int ms) {
  const pid_t pid = fork();
  if (pid == 0) {
    usleep(static_cast<useconds_t>(ms) * 1000);
    _exit(0);
  }
  return pid;
}

TEST(RestartProgram, WaitsForTheOldProcessToEnd) {
  const pid_t child = StartSleeper(300);
  ASSERT_GT(child, 0);
  // The waiting is for a process that is not our child in real use; here
  // the zombie must go too, so reap it alongside.
  std::thread reaper([child] { waitpid(child, nullptr, 0); });
  EXPECT_TRUE(WaitForProcessEnd(child, 20000));
  reaper.join();
  EXPECT_TRUE(WaitForProcessEnd(child, 0)) << "a process that is gone needs no wait";
}

TEST(RestartProgram, GivesUpAfterItsBound) {
  const pid_t child = StartSleeper(60000);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(WaitForProcessEnd(child, 100));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(RestartProgram, ThePredecessorVariableIsReadOnce) {
  setenv(kRestartWaitPidVariable, "not a pid", 1);
  WaitForRestartedPredecessor();
  EXPECT_EQ(std::getenv(kRestartWaitPidVariable), nullptr);
  setenv(kRestartWaitPidVariable, std::to_string(getpid()).c_str(), 1);
  WaitForRestartedPredecessor();  // never waits for itself
  EXPECT_EQ(std::getenv(kRestartWaitPidVariable), nullptr);
}

}  // namespace
