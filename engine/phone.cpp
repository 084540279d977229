/*
 * Builds the engine and runs its socket. The constructor makes the sound outputs, then each
 * protocol module, registering modules as handlers, periodic tasks, slot observers or shutdown
 * steps in a fixed order. OpenSocket binds a UDP socket, hands it to the pacer with SendPaced as
 * its send function, and starts the send/timer and receive threads. All peer traffic goes through
 * SendTo into the pacer's queue; only DirectSend writes to the socket straight away. Shutdown
 * undoes OpenSocket in dependency order, and serverMutex_ guards the server endpoints the threads
 * read.
 */
#include "engine/phone.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audio/audio_capture.h"
#include "audio/audio_output.h"
#include "engine/answering_machine.h"
#include "engine/audio_bridge.h"
#include "engine/events.h"
#include "engine/file_transfer.h"
#include "engine/call_control.h"
#include "engine/call_hold.h"
#include "engine/keypad_keys.h"
#include "engine/conference.h"
#include "engine/data_service.h"
#include "engine/datagram_batch.h"
#include "engine/reliable_send.h"
#include "engine/chat.h"
#include "engine/messages.h"
#include "engine/number_lookup.h"
#include "engine/server_session.h"
#include "engine/short_messages.h"
#include "engine/video_bridge.h"
#include "platform/thread_start.h"

// A negative length marks a failed receive; only refused or reset errors, which IP_RECVERR queues
// per destination, count as an unreachable peer.
bool Datagram::IsUnreachable() const { return length < 0 && (error == ECONNREFUSED || error == ECONNRESET); }

tPhone::tPhone(EventSink& sink, const TickClock& clock)
    : sink_(sink), clock_(clock), random_(clock), pacer_(clock, sentMeter_) {
  // Spreads the first port over 10000..29999: a clock of 1234567 gives 1234567 % 200000 = 34567, /
  // 10 = 3456, so port 13456.
  settings.port = static_cast<uint16_t>(10000 + (clock_.Now() % 200000u) / 10u);
  capture_ = std::make_unique<AudioCapture>(&clock_);
  probeOutput_ = MakeOutput("probe");
  callOutput_ = MakeOutput("call");
  promptOutput_ = MakeOutput("prompt");
  videoMessageOutput_ = MakeOutput("videomsg");
  session_ = std::make_unique<ServerSession>(*this);
  // The session is the first shutdown step, and Shutdown runs the steps last to first, so it signs
  // off after every later module.
  SetServerHandler(session_.get());
  AddPeriodicTask(session_.get());
  AddShutdownStep(session_.get());
  lookup_ = std::make_unique<NumberLookup>(*this);
  session_->SetLookupHandler(lookup_.get());
  session_->SetUnreachableListener([this] { lookup_->ServerUnreachable(); });
  calls_ = std::make_unique<CallControl>(*this);
  SetCallControl(calls_.get());
  AddPeriodicTask(calls_.get());
  AddSlotObserver(calls_.get());
  chat_ = std::make_unique<Chat>(*this);
  chat_->Install();
  shortMessages_ = std::make_unique<ShortMessages>(*this);
  shortMessages_->Install();
  files_ = std::make_unique<FileTransfer>(*this);
  files_->Install();
  audio_ = std::make_unique<AudioBridge>(*this, *capture_, *callOutput_);
  audio_->Install();
  answeringMachine_ = std::make_unique<AnsweringMachine>(*this);
  answeringMachine_->Install();  // after the audio bridge: it takes the packets first
  reliableSend_ = std::make_unique<ReliableSend>(*this);
  reliableSend_->Install();
  hold_ = std::make_unique<CallHold>(*this);
  hold_->Install();
  keypad_ = std::make_unique<KeypadKeys>(*this);
  keypad_->Install();
  conference_ = std::make_unique<Conference>(*this);
  conference_->Install();
  dataService_ = std::make_unique<DataService>(*this);
  dataService_->Install();
  video_ = std::make_unique<VideoBridge>(*this);
  video_->Install();
  log_.Line("tPhone object created\n");
}

std::unique_ptr<AudioOutput> tPhone::MakeOutput(const char* label) {
  AudioOutputOptions options;
  options.label = label;
  options.clock = &clock_;
  return std::make_unique<AudioOutput>(options);
}

int tPhone::SelectPlayDevice(const std::string& name) {
  int result = 0;
  // Every output is tried even after one fails, so one missing device leaves the others switched;
  // the video message output is not included.
  for (AudioOutput* output : {probeOutput_.get(), callOutput_.get(), promptOutput_.get()}) {
    if (output->SelectByName(name) != 0) result = -1;
  }
  return result;
}

tPhone::~tPhone() { Shutdown(); }

int tPhone::OpenSocket() {
  if (socketOpen()) return 1;
  log_.Configure(programDir.empty() ? "." : programDir, settings.logPackets);
  sessionRandom_ = random_.Next();
  // The names cache uses dataDir, else programDir, else the current folder.
  lookup_->namesCache().SetFolder(dataDir.empty() ? (programDir.empty() ? "." : programDir) : dataDir);

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int receiveBuffer = kReceiveBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  int tos = kTypeOfService;
  setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  // ICMP errors (port unreachable) are queued with the destination they
  // concern, so the receive thread can tell which peer went away.
  int on = 1;
  setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);

  const uint16_t first = settings.port;
  bool bound = false;
  // Tries at most kPortSearch ports upward from settings.port and never past 65535: a start of
  // 65500 tries only 36 ports.
  for (int i = 0; i < kPortSearch && !bound; ++i) {
    const uint32_t candidate = static_cast<uint32_t>(first) + static_cast<uint32_t>(i);
    if (candidate > 65535) break;
    Endpoint any = MakeEndpoint(INADDR_ANY, static_cast<uint16_t>(candidate));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0) bound = true;
  }
  if (!bound) {
    close(fd);
    return 0;
  }

  Endpoint local{};
  socklen_t localLength = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
  port_ = EndpointPort(local);  // port 0 asks the system for any free port

  // stopping_ is cleared and socket_ published before any thread starts, so SendPaced and
  // socketOpen see the new socket from the first datagram.
  stopping_ = false;
  socket_ = fd;
  // The rate is set before Start so the first datagrams are already paced at maxkbps.
  pacer_.SetRate(settings.maxkbps);
  pacer_.Start(fd, [this](const OutgoingDatagram* datagrams, int count) { SendPaced(datagrams, count); });
  sendThread_ = StartThread([this] { SendTimerLoop(); });
  receiveThread_ = StartThread([this] { ReceiveLoop(); });
  return 1;
}

// Nothing may start after its owner is gone: call control refuses new
// set-ups first; the receive and send/timer threads, which start set-up
// threads (auto-answer, the no-answer timer, missed-call notices), end next;
// then the set-up threads they may have started; the pacer they all send
// through last.
void tPhone::Shutdown() {
  log_.Line("tPhone object destroyed\n");
  calls_->Close();
  // Shutdown steps run only with an open socket, since what they do at shutdown may need to reach
  // the network.
  if (socketOpen()) {
    // Last registered first: transfers stop before the session signs off.
    for (auto step = shutdownSteps_.rbegin(); step != shutdownSteps_.rend(); ++step) (*step)->OnEngineShutdown();
  }
  stopping_ = true;  // lookups and queries waiting on the network give up
  lookup_->CancelQuery();
  wake_.Wake();
  WakeTimer();
  if (sendThread_.joinable()) sendThread_.join();
  if (receiveThread_.joinable()) receiveThread_.join();
  calls_->Stop();
  pacer_.Stop();
  // Taking the descriptor with exchange means SendPaced, which reads socket_ on each batch, sees
  // -1 afterwards and drops the batch instead of using a closed descriptor.
  const int fd = socket_.exchange(-1);
  if (fd >= 0) close(fd);
  // Empties every slot without sending any release message.
  ReleaseLocal(nullptr, BEARER_ALL);
  log_.Line("tPhone object destroy complete\n");
}

void tPhone::WakeThreads() {
  wake_.Wake();
  pacer_.Wake();
  WakeTimer();
}

// --- sending -----------------------------------------------------------------

int tPhone::SendTo(const Endpoint& to, const uint8_t* data, int length) {
  // An endpoint that is not set is refused with 0 and nothing is queued.
  if (!EndpointIsSet(to)) return 0;
  const int queued = pacer_.Queue(data, length, to);
  // The flag is set only when the datagram was queued and the media ahead of it takes more than
  // 1000 ms at the current rate; file data does not count toward that delay. TakeVideoCongested
  // reads and clears it.
  if (queued && pacer_.queueDelay() > 1000) videoCongested_ = true;
  return queued;
}

int tPhone::SendToAllCalls(const uint8_t* data, int length) {
  std::lock_guard<std::recursive_mutex> lock(mediaLock_);
  int queued = 0;
  // mediaLock stays held for the whole loop, so no slot moves down while copies are queued; the
  // count is the number of slots whose copy was queued.
  for (int i = 0; i < slotCount_; ++i) {
    if (slots_[i].connected) queued += SendTo(slots_[i].peer, data, length);
  }
  return queued;
}

int tPhone::SendToCall(uint32_t callId, const uint8_t* data, int length) {
  if (callId == 0) return SendToAllCalls(data, length);
  Endpoint peer;
  {
    std::lock_guard<std::recursive_mutex> lock(mediaLock_);
    const int index = FindSlotByCallId(callId);
    if (index < 0) return -1;
    peer = slots_[index].peer;
  }
  return SendTo(peer, data, length);
}

int tPhone::SendMessage(const Endpoint& to, const SignalMessage& message) {
  return SendTo(to, message.data, static_cast<int>(message.MessageLength()));
}

int tPhone::SendMessageToCall(uint32_t callId, const SignalMessage& message) {
  return SendToCall(callId, message.data, static_cast<int>(message.MessageLength()));
}

int tPhone::DirectSend(int fd, const uint8_t* data, int length, const Endpoint& to) {
  if (fd < 0) return -1;
  // The datagram is logged before sendto, so a failed send still appears in the log; any failure
  // returns -1 without the error code.
  log_.Sent(clock_.Now(), to, data, length);
  const ssize_t sent =
      sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

void tPhone::SendPaced(const OutgoingDatagram* datagrams, int count) {
  const int fd = socket_.load();
  if (fd < 0) return;
  // Each datagram is logged one by one, then the whole batch goes out in a single SendDatagrams
  // call.
  for (int i = 0; i < count; ++i) log_.Sent(clock_.Now(), *datagrams[i].to, datagrams[i].data, datagrams[i].length);
  SendDatagrams(fd, datagrams, count);
}

// --- server endpoint -----------------------------------------------------------

void tPhone::SetServerEndpoint(std::optional<Endpoint> server) {
  // The receive thread reads these endpoints while the application may change them, so both live
  // under serverMutex_ and readers get a copy.
  std::lock_guard<std::mutex> lock(serverMutex_);
  server_ = server;
}

std::optional<Endpoint> tPhone::serverEndpoint() const {
  std::lock_guard<std::mutex> lock(serverMutex_);
  return server_;
}

void tPhone::SetLookupRedirect(std::optional<Endpoint> redirect) {
  std::lock_guard<std::mutex> lock(serverMutex_);
  lookupRedirect_ = redirect;
}
