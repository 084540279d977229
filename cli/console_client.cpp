/*
 * A command-driven console front end to the phone engine. The constructor starts an event thread
 * that takes engine events from a queue sink, prints them and hands each handler's result back.
 * Execute turns one typed line into calls on the phone object. Every output line goes through
 * Print, which keeps all lines so that WaitForLine, and with it the "wait" command, can block
 * until a line with a given prefix has appened. Start reads the stored settings, applies the
 * command-line options, opens the data folder and call log, loads the account and opens the UDP
 * socket. A file to send is remembered in pendingFile_ until EV_FILESTART names its call.
 */
#include "cli/console_client.h"

#include <chrono>
#include <cstring>
#include <sstream>

#include "app/builtin_constants.h"
#include "app/setting_names.h"
#include "app/settings.h"
#include "app/settings_apply.h"
#include "app/settings_values.h"
#include "data/call_log.h"
#include "audio/audio_capture.h"
#include "audio/audio_devices.h"
#include "audio/audio_output.h"
#include "audio/audio_stats.h"
#include "engine/conference.h"
#include "engine/forwarding.h"
#include "engine/audio_bridge.h"
#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/keypad_keys.h"
#include "engine/reliable_send.h"
#include "engine/call_log_link.h"
#include "engine/chat.h"
#include "engine/file_transfer.h"
#include "engine/short_messages.h"
#include "engine/events.h"
#include "engine/first_logon.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/sync.h"
#include "platform/tick_clock.h"

namespace {

// Splits on any run of whitespace, so repeated spaces give no empty words, and a blank line gives
// an empty vector.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Set-up state numbers 0 to 8 index the table, so 4 gives "calling"; a negative number or one
// above 8 gives "?".
const char* StateName(int state) {
  static const char* const kNames[] = {"idle",     "incoming", "accepting", "confirmed", "calling",
                                       "alerting", "accepted", "cancelled", "failed"};
  return state >= 0 && state <= 8 ? kNames[state] : "?";
}

// The position of the name in the table is the bearer number returned, so "chat" gives 2; an
// unknown word gives -1.
int BearerOf(const std::string& word) {
  static const char* const kNames[] = {"voice", "video", "chat", "sms", "file", "conference", "videomsg"};
  for (int i = 0; i < kBearerCount; ++i) {
    if (word == kNames[i]) return i;
  }
  return -1;
}

}  // namespace

ConsoleClient::ConsoleClient(const ConsoleOptions& options, Output output)
    : options_(options),
      output_(std::move(output)) {
  // The loop runs until the destructor clears running_.
  eventThread_ = std::thread([this] {
    while (running_) {
      QueueEventSink::Delivery delivery;
      // Closing the sink ends the wait; the time-out only bounds it, so an
      // idle console does not wake ten times a second for nothing.
      if (!sink_.Next(&delivery, 60000)) continue;
      intptr_t answer = 0;
      {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        // handlerMutex_ orders this against the destructor setting engineGone_. Once it is set,
        // only Announce runs, and Announce prints without touching phone_.
        answer = engineGone_ ? Announce(delivery.event()) : OnEvent(delivery.event());
      }
      // Passes the handler's result back through the delivery.
      delivery.Answer(answer);
    }
  });
  store_ = std::make_unique<SettingsStore>(SettingsStore::DefaultPath());
  settings_ = std::make_unique<Settings>(store_.get(), BuildRegistryRoot(ProgramDir()));
  callLog_ = std::make_unique<CallLog>();
  // The phone is given the same sink the event thread reads from.
  phone_ = std::make_unique<tPhone>(sink_);
}

ConsoleClient::~ConsoleClient() {
  // The call log is disconnected before the phone is taken apart.
  DisconnectCallLog(*callLog_);
  {
    // From here on the handler only prints: the engine is being taken apart
    // while it still reports its last events.
    std::lock_guard<std::mutex> lock(handlerMutex_);
    engineGone_ = true;
  }
  // This runs while the event thread is still running, so events raised during the teardown are
  // still answered.
  phone_.reset();  // signs off and ends the engine's threads first; events are still answered
  running_ = false;
  // Closing the sink wakes a pending Next at once, so the join does not wait out the 60 s
  // time-out.
  sink_.Close();
  eventThread_.join();
}

namespace {
// Both flags may be set, which gives " held held-by-peer"; with neither set the text is empty.
std::string HoldText(const CallSlot& slot) {
  std::string text;
  if (slot.holdState & kHeldHere) text += " held";
  if (slot.holdState & kHeldByPeer) text += " held-by-peer";
  return text;
}
}  // namespace

std::string ConsoleClient::Help() {
  return "commands:\n"
         "  logon USER PASSWORD   first logon; stores the account\n"
         "  online                register with the server and stay online\n"
         "  status                the session, the set-up and the calls\n"
         "  call TARGET [BEARER]  dial a number, a name or ipaddr:HOST:PORT (bearer: voice, chat, ...)\n"
         "  sms TARGET TEXT       send a short message\n"
         "  chat CALLID TEXT      send a line on a chat call\n"
         "  sendfile TARGET PATH  call TARGET and send the file; PATH is the rest of the line\n"
         "                        (spaces and all) or a \"quoted path\"\n"
         "  accept-file | refuse-file   answer an offered file\n"
         "  answer | refuse       answer the ringing set-up\n"
         "  cancel                stop the outgoing set-up\n"
         "  hangup [CALLID]       end one call, or all\n"
         "  calls                 list the calls\n"
         "  hold | resume [CALLID]  hold or take back one call, or every call\n"
         "  swap                  hold the talking call and take back the next one\n"
         "  keys DIGITS           send keypad keys (0-9, *, #) to the talking calls\n"
         "  transfer [A [B]]      join two calls to each other and leave them\n"
         "  conference CALLID     select a video call for the conference (two start it)\n"
         "  join | decline        answer a conference invitation\n"
         "  forward MODE [NUMBER] forwarding on the service: 0 ask, 1 off, 2 always, 3 when offline\n"
         "  stats [CALLID]        the audio statistics of a call (default the first)\n"
         "  devices               the sound devices that can be chosen\n"
         "  autoanswer MODE       0 ring, 1 refuse, 2 accept\n"
         "  sleep MS              wait\n"
         "  wait EV_NAME [S]      wait until that event was printed (default 30 s)\n"
         "  quit\n";
}

// Returns false only when no UDP socket could be opened; stored settings are applied first and the
// command-line options then override them.
bool ConsoleClient::Start() {
  StartupSettings startup;
  ReadStartupSettings(*settings_, &startup);
  EngineSettings engine;
  ReadEngineStartSettings(*settings_, TickCount(), &engine);
  // Codec, rate, jitter buffer, caller-id withholding, refusal text,
  // forwarding and answer modes, as the desktop program applies them.
  AppSettings stored;
  ApplyStoredSettings(*phone_, *settings_, ProgramDir(), EngineFeatures{}, &stored);

  ApplyConnectionSettings(*phone_, engine, ConnectionOverrides{options_.port, options_.servers});
  PhoneSettings& s = phone_->settings;
  // A negative autoanswer option means none was given on the command line, so the stored mode
  // stays.
  if (options_.autoanswer >= 0) s.autoanswer = options_.autoanswer;
  if (options_.acceptFiles) {
    // File calls are taken only in answer mode 2 with every bearer accepted
    // automatically; an answer mode given on the command line wins.
    if (options_.autoanswer < 0) s.autoanswer = 2;
    s.autoacceptAll = 1;
  }
  // A console answers (or refuses) at once when told to; stored forwarding
  // keeps its wait.
  if (s.cfna == 0) s.cfnaWait = 0;
  // A negative logPackets option likewise falls back to the stored startup value.
  s.logPackets = options_.logPackets >= 0 ? options_.logPackets : static_cast<int>(startup.logPackets);

  const std::string dataDir = options_.dataDir.empty() ? DataDir() : options_.dataDir;
  MakeDirs(dataDir, 0700);
  phone_->dataDir = dataDir;
  // Both folders point at the data folder.
  phone_->programDir = dataDir;  // the engine log goes beside the data, not into /usr/bin
  callLog_->OpenCallLog(dataDir);
  ConnectCallLog(*phone_, *callLog_);
  phone_->calls().stateTexts = {"Idle", "Incoming call", "Incoming call accepted", "Incoming call processing done",
                                "Waiting for {%s}", "{%s} Ringing", "Call accepted", "Call aborted",
                                "Call refused", "Unable to accept", "Invalid state", "Looking for {%s}",
                                "Connected to {%s}", "Anonymous", "{%s} Transferring"};
  LoadAccount();
  SelectDevices();

  // On failure the message names s.port, the port the search started from.
  if (!phone_->OpenSocket()) {
    Print("error: no UDP port free from " + std::to_string(s.port));
    return false;
  }
  Print("ready on port " + std::to_string(phone_->port()));
  return true;
}

// Reads the startup settings again on each call, so calling it after a successful logon picks up
// the account that was just stored. Without a stored account it changes nothing.
void ConsoleClient::LoadAccount() {
  StartupSettings startup;
  ReadStartupSettings(*settings_, &startup);
  if (!startup.hasAccount) return;
  phone_->session().SetOwnNumber(startup.account);
  if (startup.hasAuthdata) {
    const Authdata localKey = ReadAuthdataKey(*settings_);
    uint8_t sessionKey[kAesBlock];
    // The session key is derived from the stored authdata and the local key, and is set only when
    // the derivation succeeds.
    if (SessionKeyFromAuthdata(startup.authdata.data(), localKey.data(), sessionKey)) {
      phone_->session().SetAuthKey(sessionKey);
    }
    // The derived key is wiped from the stack whether the derivation succeeded or not.
    std::memset(sessionKey, 0, sizeof sessionKey);
  }
}

// lines_ only grows in this file, so it holds every line printed since the client was built.
void ConsoleClient::Print(const std::string& line) {
  {
    // Printed under the lock too, so the output keeps the order of the lines.
    std::lock_guard<std::mutex> lock(linesMutex_);
    lines_.push_back(line);
    if (output_) output_(line);
  }
  // The notification goes out after the lock is released, waking any WaitForLine.
  linesChanged_.notify_all();
}

std::vector<std::string> ConsoleClient::Lines() const {
  std::lock_guard<std::mutex> lock(linesMutex_);
  return lines_;
}

// Matches any line printed so far, old or new, so waiting for an event that was already printed
// returns true at once. A line shorter than the prefix never matches, and the result is false if
// no line matches within timeoutMs.
bool ConsoleClient::WaitForLine(const std::string& prefix, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(linesMutex_);
  return linesChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const std::string& line : lines_) {
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  });
}

// Formats the line as the event name, its value and any text, for example "EV_X 3 text". An
// unnamed code prints as EV_UNKNOWN.
intptr_t ConsoleClient::Announce(const EngineEvent& event) {
  const char* name = EventName(event.code);
  std::string line = std::string(name ? name : "EV_UNKNOWN") + " " + std::to_string(event.value);
  if (!event.text.empty()) line += " " + event.text;
  Print(line);
  return 0;
}

// Prints the event and any detail line, then acts on the few events the console handles itself.
intptr_t ConsoleClient::OnEvent(const EngineEvent& event) {
  Announce(event);
  const std::string detail = Detail(event);
  if (!detail.empty()) Print(detail);
  if (event.code == EV_FILESTART) {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(pendingMutex_);
      // The swap empties pendingFile_, so a path is queued only once, for the call whose id is the
      // event value.
      path.swap(pendingFile_);
    }
    if (!path.empty()) phone_->files().QueueFile(static_cast<uint32_t>(event.value), path);
  }
  if (event.code == EV_FILEOFFERED && options_.acceptFiles) AnswerFile(true);
  // A console has no address book: every contact that pings is welcome,
  // and every question about a call is answered yes.
  return event.code == EV_PINGQUERY ? 0 : 1;
}

// Returns false only for quit or exit, and true for everything else, including errors and lines
// starting with '#'.
bool ConsoleClient::Execute(const std::string& line) {
  const std::vector<std::string> words = Words(line);
  // words[0] is never empty here, because the split drops empty words.
  if (words.empty() || words[0][0] == '#') return true;
  const std::string& command = words[0];
  const std::vector<std::string> args(words.begin() + 1, words.end());
  if (command == "quit" || command == "exit") return false;
  if (command == "help") {
    Print(Help());
  } else if (command == "logon") {
    Logon(args);
  } else if (command == "online") {
    phone_->session().GoOnline();
    Print("going online");
  } else if (command == "status") {
    Status();
  } else if (command == "call") {
    Dial(args);
  } else if (command == "sms" && args.size() >= 2) {
    // The text is the rest of the line, sent as UTF-8 (code page 65001).
    const size_t at = line.find(args[0], line.find("sms") + 3) + args[0].size();
    const std::string text = line.substr(line.find_first_not_of(' ', at));
    const int result = phone_->calls().StartCall(args[0], "", BEARER_SMS, text, 65001, 0);
    Print(result == 0 ? "sending a short message to " + args[0] : "error: a set-up is already running");
  } else if (command == "chat" && args.size() >= 2) {
    SendChatLine(args, line);
  } else if (command == "sendfile" && args.size() >= 2) {
    SendFile(args[0], SendFilePath(line));
  } else if (command == "accept-file" || command == "refuse-file") {
    AnswerFile(command == "accept-file");
  } else if (command == "answer" || command == "refuse") {
    // A nonzero result from AnswerSetup is taken as done.
    const int answered = phone_->calls().AnswerSetup(command == "answer", 0);
    Print(answered ? command + "ed" : "nothing to " + command);
  } else if (command == "cancel") {
    Print(phone_->calls().CancelSetup() == 0 ? "cancelled" : "no set-up to cancel");
  } else if (command == "hangup") {
    HangUp(args);
  } else if (command == "hold" || command == "resume" || command == "swap" || command == "keys") {
    LinesCommand(command, args);
  } else if (command == "transfer" || command == "conference" || command == "join" || command == "decline" ||
             command == "forward") {
    JoinCommand(command, args);
  } else if (command == "stats") {
    PrintAudioStats(args);
  } else if (command == "devices") {
    ListDevices();
  } else if (command == "calls") {
    ListCalls();
  } else if (command == "autoanswer" && args.size() == 1) {
    phone_->settings.autoanswer = std::atoi(args[0].c_str());
    Print("autoanswer " + std::to_string(phone_->settings.autoanswer));
  } else if (command == "sleep" && args.size() == 1) {
    SleepMs(std::atoi(args[0].c_str()));
  } else if (command == "wait" && !args.empty()) {
    WaitFor(args);
  } else {
    Print("error: unknown command \"" + line + "\" (try help)");
  }
  return true;
}

// Runs a first logon against the configured servers with the local key. On acceptance the account
// and any authdata are stored, and LoadAccount then sets the session's number and key from them.
void ConsoleClient::Logon(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    Print("error: logon USER PASSWORD");
    return;
  }
  LogonRequest request;
  request.servers = phone_->settings.servers;
  request.userName = args[0];
  request.password = args[1];
  const Authdata localKey = ReadAuthdataKey(*settings_);
  std::memcpy(request.localKey, localKey.data(), kAesBlock);
  FirstLogon logon;
  const LogonOutcome outcome = logon.Run(request);
  switch (outcome.result) {
    case LOGON_ACCEPTED: {
      StartupSettings startup;
      StoreFirstStartAccount(*settings_, outcome.ownNumber, request.userName, &startup);
      if (outcome.haveAuthdata) {
        Authdata authdata;
        std::memcpy(authdata.data(), outcome.authdata, authdata.size());
        settings_->WriteBinary(kRootKey, setting::Authdata, authdata);
      }
      phone_->session().SetUserName(request.userName);
      LoadAccount();
      // The shown number is preferred, and the own number is used when the shown one is empty.
      Print("logon accepted: your number is " + (outcome.shownNumber.empty() ? outcome.ownNumber : outcome.shownNumber));
      break;
    }
    case LOGON_REJECTED:
      Print("logon refused: user name or password not accepted");
      break;
    case LOGON_BLOCKED:
      Print("logon refused: the account has been blocked");
      break;
    case LOGON_SERVERERROR:
      Print("logon failed: server-side error");
      break;
    default:
      Print("logon failed: no server answered");
  }
}

void ConsoleClient::Status() {
  ServerSession& s = phone_->session();
  const auto server = phone_->serverEndpoint();
  std::string text;
  phone_->calls().GetSetupStatusText(&text);
  Print("status: " + std::string(s.loggedOn() ? "online" : (s.registering() ? "connecting" : "offline")) +
        " number=" + s.usernum() + " name=" + s.userName() + " server=" + (server ? EndpointText(*server) : "none") +
        " port=" + std::to_string(phone_->port()) + " setup=" + StateName(phone_->calls().state()) +
        (text.empty() ? "" : " (" + text + ")") + " calls=" + std::to_string(phone_->slotCount()));
}

// The bearer defaults to voice. StartCall results other than 0, busy or loop print nothing.
void ConsoleClient::Dial(const std::vector<std::string>& args) {
  if (args.empty()) {
    Print("error: call TARGET [BEARER]");
    return;
  }
  const int bearer = args.size() > 1 ? BearerOf(args[1]) : BEARER_VOICE;
  if (bearer < 0) {
    Print("error: unknown bearer \"" + args[1] + "\"");
    return;
  }
  const int result = phone_->calls().StartCall(args[0], "", bearer, "", 0, 0);
  if (result == 0) {
    Print("calling " + args[0]);
  } else if (result == kStartCallBusy) {
    Print("error: a set-up is already running");
  } else if (result == kStartCallLoop) {
    Print("error: you cannot call yourself");
  }
}

void ConsoleClient::HangUp(const std::vector<std::string>& args) {
  // Without an argument every call is hung up through the set-up object. With an argument, text
  // that is not a number parses as call id 0.
  if (args.empty()) {
    phone_->calls().HangUp(nullptr, 0, BEARER_ALL);
    Print("hung up");
    return;
  }
  const uint32_t callId = static_cast<uint32_t>(std::strtoul(args[0].c_str(), nullptr, 10));
  Print(phone_->ReleaseCall(callId, 0, BEARER_ALL) == 0 ? "hung up" : "error: no call " + args[0]);
}

void ConsoleClient::LinesCommand(const std::string& command, const std::vector<std::string>& args) {
  CallHold& hold = phone_->hold();
  if (command == "swap") {
    const int swapped = hold.SwapCalls();
    // A result of 0 means swapped, -1 means every call is held, and any other value covers no
    // calls or a hold that is still under way.
    Print(swapped == 0 ? "swapped" : swapped == -1 ? "error: every call is held" : "error: no calls, or a hold is under way");
    return;
  }
  if (command == "keys") {
    const std::string keys = args.empty() ? "" : args[0];
    int sent = 0;
    // Counts the keys sent one by one. "sent" is printed only when every key went out and there
    // was at least one, so an empty DIGITS reports "sent 0".
    for (char key : keys) sent += phone_->keypad().SendDtmf(key) == 0 ? 1 : 0;
    Print(sent == static_cast<int>(keys.size()) && sent > 0 ? "sent " + keys
                                                             : "error: sent " + std::to_string(sent) + " of the keys");
    return;
  }
  // Without a call id the hold or resume applies to all calls.
  const uint32_t callId = args.empty() ? kAllCalls : static_cast<uint32_t>(std::strtoul(args[0].c_str(), nullptr, 10));
  // Keys or an earlier hold may still be under way: a typed command waits
  // for them rather than fail.
  phone_->reliableSend().WaitIdle();
  const int result = hold.SetHold(callId, command == "hold" ? kHoldFlag : 0);
  Print(result == 0 ? (command == "hold" ? "held" : "resumed")
                    : "error: no such call, or a hold is under way");
}

void ConsoleClient::JoinCommand(const std::string& command, const std::vector<std::string>& args) {
  // A missing argument gives id 0, so "transfer" with no arguments passes 0 and 0.
  auto id = [&](size_t i) {
    return i < args.size() ? static_cast<uint32_t>(std::strtoul(args[i].c_str(), nullptr, 10)) : 0u;
  };
  if (command == "transfer") {
    Print(phone_->conference().TransferCall(id(0), id(1)) == 0 ? "transferring"
                                                                : "error: no two calls to join clearly");
  } else if (command == "conference") {
    phone_->reliableSend().WaitIdle();
    Print(phone_->hold().SetHold(id(0), kSelectFlag) == 0 ? "selected" : "error: no such call, or it cannot be selected");
  } else if (command == "join" || command == "decline") {
    Print(phone_->conference().AnswerConference(command == "join") == 0 ? command + "ed"
                                                                          : "error: no invitation waits");
  } else {
    // A missing mode is passed as -1.
    const int mode = args.empty() ? -1 : std::atoi(args[0].c_str());
    Print(SetForwarding(*phone_, mode, args.size() > 1 ? args[1] : "") == 0 ? "asked the service"
                                                                             : "error: mode 0-3, and online");
  }
}

void ConsoleClient::ListCalls() {
  // Copies taken under the lock: printing must not hold up the calls' media.
  const std::vector<CallSlot> calls = phone_->Calls();
  // With no calls this prints "no calls", and the loop then prints nothing.
  if (calls.empty()) Print("no calls");
  for (const CallSlot& slot : calls) {
    std::string bearers;
    static const char* const kNames[] = {"voice", "video", "chat", "sms", "file", "conference", "videomsg"};
    for (int b = 0; b < kBearerCount; ++b) {
      if (slot.Carries(b)) bearers += std::string(bearers.empty() ? "" : "+") + kNames[b];
    }
    Print("call " + std::to_string(slot.callId) + " " + slot.number + " \"" + slot.name + "\" " +
          EndpointText(slot.peer) + " " + bearers + HoldText(slot));
  }
}

// Device names from the command line win over the stored ones. A name that cannot be selected
// prints an error and leaves the default device in use.
void ConsoleClient::SelectDevices() {
  std::string capture = options_.captureDevice, playback = options_.playbackDevice;
  if (capture.empty()) settings_->ReadText(kRootKey, setting::RecordDevice, &capture);
  if (playback.empty()) settings_->ReadText(kRootKey, setting::PlayDevice, &playback);
  if (!capture.empty() && phone_->capture().SelectByName(capture) != 0) {
    Print("error: no capture device \"" + capture + "\"; using the first one");
  }
  if (!playback.empty() && phone_->SelectPlayDevice(playback) != 0) {
    Print("error: no playback device \"" + playback + "\"; using the first one");
  }
  // Quiet blocks are not sent when the stored threshold asks for it (the
  // default, -50 dB, sends everything).
  int32_t threshold = 0;
  if (settings_->ReadNumber(kRootKey, setting::InputThreshold, &threshold) == 0) {
    phone_->capture().SetSilenceThreshold(threshold);
  }
}

void ConsoleClient::ListDevices() {
  for (const AudioDirection direction : {AudioDirection::kCapture, AudioDirection::kPlayback}) {
    const char* kind = direction == AudioDirection::kCapture ? "capture" : "playback";
    for (const AudioDeviceInfo& device : EnumerateAudioDevices(direction).entries) {
      Print(std::string(kind) + ": " + device.description);
    }
    // Besides the enumerated devices, a file:PATH entry is listed for each direction.
    Print(std::string(kind) + ": file:PATH");
  }
}

// Without an argument the first listed call is used. If there are no calls, call id 0 is asked for
// and the error line names 0.
void ConsoleClient::PrintAudioStats(const std::vector<std::string>& args) {
  uint32_t callId = 0;
  if (!args.empty()) {
    callId = static_cast<uint32_t>(std::strtoul(args[0].c_str(), nullptr, 10));
  } else {
    const std::vector<CallSlot> calls = phone_->Calls();
    if (!calls.empty()) callId = calls.front().callId;
  }
  AudioStats s;
  if (phone_->audio().GetAudioStats(callId, &s) != 0) {
    Print("error: no audio on call " + std::to_string(callId));
    return;
  }
  Print("stats " + std::to_string(callId) + ": received " + std::to_string(s.received) + " lost " +
        std::to_string(s.lost) + " duplicated " + std::to_string(s.duplicated) + " out-of-order " +
        std::to_string(s.outOfOrder) + " late " + std::to_string(s.late) + " jitter " + std::to_string(s.jitter) +
        " ms max-jitter " + std::to_string(s.maxJitter) + " ms rate " + std::to_string(s.rxRate) +
        " B/s quality " + std::to_string(s.quality) + "/5");
}

void ConsoleClient::WaitFor(const std::vector<std::string>& args) {
  // atoi of a non-number gives 0 seconds, which checks the lines printed so far without waiting.
  const int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 30;
  if (!WaitForLine(args[0], seconds * 1000)) Print("timeout waiting for " + args[0]);
}

// The text after the first `count` words of a command line.
static std::string RestOfLine(const std::string& line, size_t count) {
  // Skips count words with their spaces. For "chat 5 hi there" and count 2, at moves to 4, then to
  // 6, the start is 7, and the result is "hi there". With fewer words than count the result is
  // empty.
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    at = line.find_first_not_of(' ', at);
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
  }
  const size_t start = line.find_first_not_of(' ', at);
  return start == std::string::npos ? std::string() : line.substr(start);
}

// Builds the extra line for events whose data must be fetched from the engine; other events give
// an empty string.
std::string ConsoleClient::Detail(const EngineEvent& event) {
  switch (event.code) {
    case EV_CHATTEXT: {
      std::string text;
      uint8_t option = 0;
      // If the text cannot be taken, no detail line is printed.
      if (phone_->chat().TakeReceivedText(static_cast<uint32_t>(event.value), &text, &option) != 0) return {};
      return "chat " + std::to_string(event.value) + ": " + text;
    }
    case EV_SMSRECEIVED: {
      const ReceivedShortMessage sms = phone_->shortMessages().lastReceived();
      return "sms from " + sms.number + " \"" + sms.name + "\": " + sms.text;
    }
    case EV_FILEOFFERED: {
      const FileReceiveInfo info = phone_->files().receiveInfo();
      return "file offered: " + info.offeredName + " (" + std::to_string(info.expectedSize) + " bytes)";
    }
    case EV_FILEPROGRESS: {
      const FileSendInfo sending = phone_->files().sendInfo();
      const FileReceiveInfo receiving = phone_->files().receiveInfo();
      // While a send is running its progress is shown and the receive is ignored. The sent count
      // includes the resume offset.
      if (sending.running) {
        return "file progress: sent " + std::to_string(sending.resumeOffset + sending.bytesSent) + " of " +
               std::to_string(sending.fileLength);
      }
      return "file progress: received " + std::to_string(receiving.bytesReceived) + " of " +
             std::to_string(receiving.expectedSize);
    }
    case EV_FILEDONE: {
      // The reception is over by now; the engine keeps where it stored it.
      const FileReceiveInfo receiving = phone_->files().receiveInfo();
      // The path is printed only when the stored record belongs to the call named in the event.
      if (receiving.lastStoredPath.empty() || receiving.lastStoredCallId != static_cast<uint32_t>(event.value))
        return {};
      return "file stored: " + receiving.lastStoredPath;
    }
    default:
      return {};
  }
}

void ConsoleClient::SendChatLine(const std::vector<std::string>& args, const std::string& line) {
  const uint32_t callId = static_cast<uint32_t>(std::strtoul(args[0].c_str(), nullptr, 10));
  const std::string text = RestOfLine(line, 2);
  Print(phone_->chat().SendChat(callId, text) == 0 ? "chat sent" : "error: the text cannot be sent now");
}

// A quoted path runs to the closing quote; with no closing quote it is everything after the
// opening one. An unquoted path is the rest of the line with trailing spaces, tabs and carriage
// returns removed, so "sendfile 5 "a b.txt" x" gives "a b.txt".
std::string SendFilePath(const std::string& line) {
  std::string rest = RestOfLine(line, 2);
  if (!rest.empty() && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    return close == std::string::npos ? rest.substr(1) : rest.substr(1, close - 1);
  }
  const size_t end = rest.find_last_not_of(" \t\r");
  return end == std::string::npos ? std::string() : rest.substr(0, end + 1);
}

void ConsoleClient::SendFile(const std::string& target, const std::string& path) {
  if (path.empty()) {
    Print("error: sendfile TARGET PATH");
    return;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Print("error: cannot read " + path);
    return;
  }
  std::fseek(f, 0, SEEK_END);
  // The size comes from seeking to the end, and the offered name is the part after the last '/'.
  const long size = std::ftell(f);
  std::fclose(f);
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    // Stored before StartCall, so that OnEvent finds it when EV_FILESTART arrives.
    pendingFile_ = path;
  }
  const int result = phone_->calls().StartCall(target, "", BEARER_FILE, name, 1, static_cast<uint32_t>(size));
  Print(result == 0 ? "offering " + name + " to " + target : "error: a set-up is already running");
}

void ConsoleClient::AnswerFile(bool accept) {
  if (accept) {
    // Accepting sets the receive folder first: the one from the options, or else "Received Files"
    // under the data folder, which is created if it is missing.
    const std::string folder =
        options_.receiveFolder.empty() ? phone_->dataDir + "/Received Files" : options_.receiveFolder;
    MakeDirs(folder, 0700);
    phone_->files().SetReceiveFolder(folder);
  }
  Print(phone_->files().AnswerFileOffer(accept) == 0 ? (accept ? "file accepted" : "file refused")
                                                     : "error: no file offered");
}
