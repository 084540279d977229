#pragma once
// Connects the process's call log to the engine: call control and short
// messages write their entries and texts there, and a write the log could not
// make (a full disk, a folder gone) is told rather than lost in silence: an
// EV_STOREFAILED event for the user and a line in the engine log. The log
// keeps what it could not write and tries again at its next flush.

class CallLog;
class tPhone;

void ConnectCallLog(tPhone& phone, CallLog& log);
// Stops the reports before the engine goes (the log may outlive it and
// still write from its own thread). Once this returns no report runs.
void DisconnectCallLog(CallLog& log);
