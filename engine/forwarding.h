#pragma once
// Call forwarding: switched on the service (MSG_FORWARDING, answered by
// MSG_FORWARDINGSTATE, which the server session keeps), and the local
// forwarding on no answer whose wait the settings give.

#include <cstdint>
#include <string>

class tPhone;

enum ForwardingMode : int {
  FORWARD_ASK = 0,            // only report the current state
  FORWARD_OFF = 1,
  FORWARD_ALWAYS = 2,         // every call goes to the number
  FORWARD_WHEN_OFFLINE = 3,   // calls while this client is offline go to the number
};

// Asks the service to switch forwarding (modes 2 and 3 with the number to
// forward to). 0 when the request went out; -1 for an unknown mode or
// without a server. The answer arrives as EV_FORWARDINGSTATE.
int SetForwarding(tPhone& phone, int mode, const std::string& number);

// The longest ring before a call is forwarded or answered unattended; a
// stored wait beyond it (or below 0) is taken as this bound (or 0), so a
// damaged setting neither wraps the tick deadline nor rings for ever.
constexpr int kMaxNoAnswerWaitSeconds = 600;
// The wait in milliseconds for a stored CFNAWait, range-checked.
uint32_t NoAnswerWaitMs(int seconds);
