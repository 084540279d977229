/*
 * Wires a CallLog to the phone: call control gets a pointer to the log, and each failed write the
 * log reports becomes an engine log line and an EV_STOREFAILED event.
 */
#include "engine/call_log_link.h"

#include "data/call_log.h"
#include "engine/call_control.h"
#include "engine/events.h"
#include "engine/phone.h"
#include "platform/durable_file.h"

void ConnectCallLog(tPhone& phone, CallLog& log) {
  phone.calls().callLog = &log;
  log.SetWriteFailureReport([&phone](const LogWriteFailure& failure) {
    const std::string cause = ErrorText(failure.error);
    phone.log().Line("Cannot write %s (%s): %d log entries and %d messages kept for the next try",
                     failure.path.c_str(), cause.c_str(), failure.pendingEntries, failure.pendingMessages);
    EngineEvent event;
    event.code = EV_STOREFAILED;
    // The event value counts everything still waiting: for example, 3 pending entries and 2
    // pending messages give 5.
    event.value = failure.pendingEntries + failure.pendingMessages;
    event.text = failure.path + ": " + cause;
    phone.events().Post(event);
  });
}

void DisconnectCallLog(CallLog& log) { log.SetWriteFailureReport(nullptr); }
