#pragma once
// Restarting the program after a change that only a new start takes in
// (skin, language, port). The old instance ends normally; the new one is
// started at once and waits for the old process to be gone before it claims
// the single-instance channel, the settings and the UDP port: otherwise it
// would find the old instance still running and hand itself over to it.

#include <sys/types.h>

#include <string>
#include <vector>

// How long a restarted instance waits for its predecessor at most.
inline constexpr int kRestartWaitMs = 30000;
// The environment variable that tells the new instance whom to wait for.
inline constexpr char kRestartWaitPidVariable[] = "KORVO_RESTART_WAIT_PID";

// The new instance's command line: the program file and "/delaystart".
std::vector<std::string> RestartArguments(const std::string& programPath);

// Ends this instance through the event loop (the normal shutdown follows)
// and starts the program file again with RestartArguments. Returns 0 when
// the new process was started, -1 otherwise (this instance then keeps
// running: the new settings stay stored for the next start).
int RestartProgram();

// Waits until the process is gone, at most maxMs. True when it is gone (or
// never was); false on timeout.
bool WaitForProcessEnd(pid_t pid, int maxMs);

// At start-up: when this instance was started by RestartProgram, waits for
// the old one (at most kRestartWaitMs) and forgets the variable.
void WaitForRestartedPredecessor();
