#pragma once
// Engine events: what the engine reports to the user interface, with the
// value each carries. Events marked "sent" wait for the receiver's answer.

#include <cstdint>

enum EngineEventCode : int {
  EV_INCOMINGSETUP = 1,
  EV_INCOMINGCONNECTED = 2,   // sent
  EV_ACCEPTFAILED = 3,        // sent
  EV_SETUPENDED = 4,
  EV_ALERTING = 5,
  EV_CALLSTARTED = 6,         // sent for an answered outgoing voice call
  EV_REFUSED = 7,
  EV_NOANSWER = 11,
  EV_CALLENDED = 13,
  EV_PEERUNREACHABLE = 14,
  EV_CHATTEXT = 15,
  EV_CALLSCHANGED = 16,
  EV_SMSREFUSED = 18,         // sent
  EV_SMSSENT = 19,            // sent
  EV_SERVERSTATUS = 20,
  EV_VIDEOOPENFAILED = 22,
  EV_VIDEOSTARTFAILED = 24,
  EV_FILEOFFERED = 25,
  EV_FILEBUSY = 26,
  EV_FILEREFUSED = 27,
  EV_FILEPROGRESS = 28,
  EV_SETUPNOTREACHED = 29,    // sent
  EV_FORWARDED = 31,
  EV_CHATQUERY = 32,          // sent
  EV_CHATSTARTED = 33,        // sent
  EV_SETUPDONE = 34,          // sent
  EV_CHATENDED = 35,
  EV_SMSRECEIVED = 36,
  EV_VOICEMESSAGE = 37,
  EV_VIDEOCALL = 38,          // sent
  EV_VIDEOQUERY = 39,         // sent
  EV_VIDEOENDED = 40,
  EV_VIDEOOFF = 41,
  EV_VIDEOSTARTED = 42,       // sent
  EV_FILEQUERY = 43,          // sent
  EV_FILESTART = 44,
  EV_FILEENDED = 45,
  EV_FILETIMEOUT = 46,
  EV_FORWARDINGSTATE = 47,
  EV_CONFREQUEST = 48,
  EV_FILEFAILED = 49,
  EV_FILEDONE = 50,
  EV_CHATDELIVERED = 51,
  EV_FILEQUEUEDONE = 53,
  EV_ALREADYCONNECTED = 54,   // sent
  EV_HOLDCHANGED = 55,
  EV_QUERYDONE = 56,
  EV_SMSNOTSENT = 57,         // sent
  EV_RESUMED = 58,
  EV_CONFWITHDRAWN = 59,
  EV_VIDEOMSGSTART = 60,
  EV_VIDEOMSGQUERY = 61,      // sent
  EV_VIDEOMSGFAILED = 62,     // sent
  EV_LOOPCALL = 64,           // sent
  EV_SERVERLIST = 65,
  EV_CONNECTIONLOST = 66,
  EV_PINGQUERY = 67,          // sent, value is a number text
  EV_NAMERESOLVED = 68,       // sent
  // The call log or a message store could not be written (a full disk): the
  // value is the number of entries and records kept for the next try, the
  // text names the file and the cause.
  EV_STOREFAILED = 69,
  // A keypad key arrived from a call's peer: the value is the call id, the
  // text the key ("0" to "9", "*", "#").
  EV_KEYPADKEY = 75,
};

// "EV_CALLENDED" for 13; nullptr for codes that are not events.
const char* EventName(int code);
