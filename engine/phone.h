#pragma once
// tPhone, the telephony engine: one UDP socket for all signalling, media and
// file data, the threads that serve it, the call slot table, the transmit
// pacer and the engine log. Protocol modules plug in through engine_hooks.h.

#include <atomic>
#include <memory>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/call_slot.h"
#include "engine/endpoint.h"
#include "engine/engine_hooks.h"
#include "engine/engine_log.h"
#include "engine/live_setting.h"
#include "engine/pacer.h"
#include "engine/random32.h"
#include "engine/rate_meter.h"
#include "platform/event_sink.h"
#include "platform/sync.h"
#include "platform/tick_clock.h"

struct SignalMessage;
class ServerSession;
class NumberLookup;
class CallControl;
class Chat;
class ShortMessages;
class FileTransfer;
class ReliableSend;
class CallHold;
class AnsweringMachine;
class KeypadKeys;
class Conference;
class DataService;
class VideoBridge;

// The settings the engine keeps its own copies of; the application fills
// them from the stored settings before OpenSocket and may change them while
// the engine runs. The receive and timer threads read them at any time, so
// each is a live value (engine/live_setting.h): assigning one is safe from
// any thread, and a reader takes a copy.
struct PhoneSettings {
  LiveText refuseMessage;
  LiveSetting<int> autoanswer = 0;
  LiveSetting<int> autoacceptAll = 0;
  LiveSetting<int> offlineCallSMS = 1;
  LiveSetting<int> codec = 4;  // kept modulo 32
  LiveSetting<uint32_t> maxkbps = 100;
  LiveSetting<int> framesPerPacket = 4;
  LiveSetting<int> maxDelay = 300;
  LiveSetting<int> initialDelay = 100;
  // Off until the answering machine is built: an unanswered call must not be
  // "taken by the machine" into silence.
  LiveSetting<int> amActive = 0;
  LiveSetting<int> cfna = 0;
  LiveSetting<int> cfnaWait = 15;
  LiveText cfnaNumber;
  LiveSetting<int> clir = 0;
  LiveSetting<int> refuseClir = 0;
  LiveSetting<int> useDirectDraw = 1;
  LiveSetting<int> brightness = 500;
  LiveSetting<int> contrast = 500;
  LiveSetting<int> autoIPAddress = 1;
  LiveText ipAddress;
  LiveText amMsg;
  LiveSetting<uint16_t> port = 0;  // the first port to try; set by the constructor
  LiveSetting<int> forcePort = 0;
  LiveText servers;
  LiveText username;
  LiveSetting<int> userStatus = 0;
  LiveSetting<int> logPackets = 0;
};

// What the window shows about the peer of the call that just ended.
struct WindowPeer {
  char number[kNumberSize] = {};
  char name[kNameSize] = {};
  Endpoint endpoint{};
};

class AudioBridge;
class AudioCapture;
class AudioOutput;

class tPhone {
 public:
  static constexpr int kReceiveBufferBytes = 128000;
  static constexpr int kTypeOfService = 0x98;
  static constexpr int kPortSearch = 50;
  static constexpr uint32_t kKeepAliveMs = 2000;
  static constexpr uint32_t kDefaultCodecMask = 0x0DFB;
  static constexpr uint32_t kDefaultVersion = 0x01020000;

  explicit tPhone(EventSink& sink, const TickClock& clock = SystemTickClock::Instance());
  ~tPhone();
  tPhone(const tPhone&) = delete;
  tPhone& operator=(const tPhone&) = delete;

  PhoneSettings settings;
  std::string programDir;
  std::string dataDir;  // the user's data folder (names cache, call log)
  LiveSetting<uint32_t> codecMask = kDefaultCodecMask;
  LiveSetting<uint32_t> version = kDefaultVersion;

  // Binds the first free port of port .. port + 49 and starts the threads.
  // Returns 1, or 0 when no socket could be had.
  int OpenSocket();
  bool socketOpen() const { return socket_.load() >= 0; }
  uint16_t port() const { return port_; }
  uint32_t sessionRandom() const { return sessionRandom_; }

  // --- sending ---------------------------------------------------------
  // Queues on the pacer. Returns 1, or 0 when the queue is full. An endpoint
  // without a port is refused (returns 0): "all calls" is only ever asked for
  // through SendToAllCalls, never by a missing address.
  int SendTo(const Endpoint& to, const uint8_t* data, int length);
  // One copy per connected slot; returns the number queued.
  int SendToAllCalls(const uint8_t* data, int length);
  // Call id 0 means all calls; -1 when no slot has the id.
  int SendToCall(uint32_t callId, const uint8_t* data, int length);
  int SendMessage(const Endpoint& to, const SignalMessage& message);
  int SendMessageToCall(uint32_t callId, const SignalMessage& message);
  // The logged sendto that bypasses the pacer (server traffic).
  int DirectSend(int fd, const uint8_t* data, int length, const Endpoint& to);
  int DirectSend(const uint8_t* data, int length, const Endpoint& to) {
    return DirectSend(socket_.load(), data, length, to);
  }
  // The logged send of what the pacer releases, several datagrams a call.
  void SendPaced(const OutgoingDatagram* datagrams, int count);

  // --- call slots ------------------------------------------------------
  // Slots are packed: removing one moves the later ones down, so an index is
  // good only while mediaLock is held. Anything that lets go of the lock
  // keeps the call id instead and looks the slot up again.
  std::recursive_mutex& mediaLock() { return mediaLock_; }
  std::mutex& lookupLock() { return lookupLock_; }
  int slotCount() const {
    std::lock_guard<std::recursive_mutex> lock(mediaLock_);
    return slotCount_;
  }
  // Under mediaLock only.
  CallSlot& slot(int index) { return slots_[index]; }
  // A copy of every slot in use, for readers outside the engine.
  std::vector<CallSlot> Calls() const;
  // The call id of the slot of that endpoint; 0 when it has none.
  uint32_t CallIdOf(const Endpoint& peer) const;
  // Adds the bearer to the slot of that endpoint, creating it; -1 when full.
  int AddSlot(const Endpoint& peer, const char* number, int bearer, int direction, const char* name);
  int FindSlot(const Endpoint& peer) const;
  // As FindSlot; an unknown sender is answered with the single byte 0x83.
  int FindSlotOrRelease(const Endpoint& peer);
  int FindSlotByCallId(uint32_t callId) const;
  // Removes bearers (BEARER_ALL for every one) from the slots of `peer`, or
  // of every slot when peer is null, without any message.
  void ReleaseLocal(const Endpoint* peer, int bearer);
  // Sends MSG_RELEASE to the call's peer and releases it locally; -1 when
  // there is no such call.
  int ReleaseCall(uint32_t callId, uint8_t cause, int bearer);
  void ArmMediaDeadline(CallSlot& slot);
  WindowPeer windowPeer() const;

  // --- plug-in points ----------------------------------------------------
  // Set before OpenSocket; not changed while the threads run.
  void SetServerHandler(DatagramHandler* handler) { serverHandler_ = handler; }
  void SetCallControl(DatagramHandler* handler) { callControl_ = handler; }
  void SetAudioSink(AudioPacketSink* sink) { audioSink_ = sink; }
  // Video packets (first byte 0x7E) of any sender.
  void SetVideoHandler(DatagramHandler* handler) { videoHandler_ = handler; }
  AudioPacketSink* audioSink() const { return audioSink_; }
  void SetMediaPump(MediaPump* pump) { mediaPump_ = pump; }
  void AddPeriodicTask(PeriodicTask* task) { periodicTasks_.push_back(task); }
  void AddSlotObserver(SlotObserver* observer) { slotObservers_.push_back(observer); }
  void AddShutdownStep(ShutdownStep* step) { shutdownSteps_.push_back(step); }

  // Where server traffic comes from; until one is known every datagram goes
  // to the server checks first.
  void SetServerEndpoint(std::optional<Endpoint> server);
  std::optional<Endpoint> serverEndpoint() const;
  // The endpoint a pending lookup or list query was redirected to.
  void SetLookupRedirect(std::optional<Endpoint> redirect);

  // --- protocol modules ------------------------------------------------------
  ServerSession& session() { return *session_; }
  NumberLookup& lookup() { return *lookup_; }
  CallControl& calls() { return *calls_; }
  Chat& chat() { return *chat_; }
  ShortMessages& shortMessages() { return *shortMessages_; }
  FileTransfer& files() { return *files_; }
  AudioBridge& audio() { return *audio_; }
  ReliableSend& reliableSend() { return *reliableSend_; }
  CallHold& hold() { return *hold_; }
  AnsweringMachine& answeringMachine() { return *answeringMachine_; }
  KeypadKeys& keypad() { return *keypad_; }
  Conference& conference() { return *conference_; }
  DataService& dataService() { return *dataService_; }
  VideoBridge& video() { return *video_; }

  // --- sound devices ---------------------------------------------------------
  AudioCapture& capture() { return *capture_; }
  AudioOutput& probeOutput() { return *probeOutput_; }
  AudioOutput& callOutput() { return *callOutput_; }
  AudioOutput& promptOutput() { return *promptOutput_; }
  AudioOutput& videoMessageOutput() { return *videoMessageOutput_; }
  // The play device the settings chose: the probe, call and prompt outputs
  // use it. 0, or -1 when no device has that name (the outputs keep theirs).
  int SelectPlayDevice(const std::string& name);

  // --- services ------------------------------------------------------------
  EventSink& events() { return sink_; }
  const TickClock& clock() const { return clock_; }
  uint32_t Now() const { return clock_.Now(); }
  EngineLog& log() { return log_; }
  uint32_t random32() { return random_.Next(); }
  TransmitPacer& pacer() { return pacer_; }
  RateMeter& sentMeter() { return sentMeter_; }
  RateMeter& receivedMeter() { return receivedMeter_; }
  bool videoCongested() const { return videoCongested_.load(); }
  // Reads and clears the congestion flag: the video sender skips a frame.
  bool TakeVideoCongested() { return videoCongested_.exchange(false); }
  bool stopping() const { return stopping_.load(); }

  // The periodic work, run by the send/timer thread (and by a media pump
  // between captured blocks).
  void RunPeriodicWork();
  uint64_t periodicRuns() const { return periodicRuns_.load(); }
  // Makes the threads look at the clock now (tests move a manual clock).
  void WakeThreads();
  // Something made a periodic task due sooner than the send/timer thread
  // planned: it looks again now.
  void WakeTimer();

 private:
  void ReceiveLoop();
  void SendTimerLoop();
  int32_t MsUntilPeriodicWork();
  void SleepUntilWoken(int32_t ms);
  bool ReceiveOne(uint8_t* buffer, Datagram* out);
  void DrainErrorQueue();
  void CheckMediaDeadlines();
  void Route(Datagram& datagram);
  bool RouteToServer(Datagram& datagram);
  void PeerUnreachable(const Endpoint& peer);
  void HandleAudioPacket(Datagram& datagram);
  void SendKeepAlives(uint32_t now);
  void CopyForWindow(const CallSlot& slot);
  void RemoveSlot(int index);
  void Shutdown();

  EventSink& sink_;
  const TickClock& clock_;
  EngineLog log_;
  Random32 random_;
  RateMeter sentMeter_;
  RateMeter receivedMeter_;
  TransmitPacer pacer_;

  std::atomic<int> socket_{-1};
  uint16_t port_ = 0;
  uint32_t sessionRandom_ = 0;
  WakeFd wake_;
  std::atomic<bool> stopping_{false};
  std::thread receiveThread_;
  std::thread sendThread_;
  std::mutex timerMutex_;
  std::condition_variable timerWake_;
  bool timerWoken_ = false;

  mutable std::recursive_mutex mediaLock_;
  std::mutex lookupLock_;
  CallSlot slots_[kMaxSlots];
  int slotCount_ = 0;
  uint32_t nextCallId_ = 1;
  WindowPeer windowPeer_;
  uint32_t lastKeepAlive_ = 0;
  bool keepAliveSent_ = false;

  mutable std::mutex serverMutex_;
  std::optional<Endpoint> server_;
  std::optional<Endpoint> lookupRedirect_;

  DatagramHandler* serverHandler_ = nullptr;
  DatagramHandler* callControl_ = nullptr;
  AudioPacketSink* audioSink_ = nullptr;
  DatagramHandler* videoHandler_ = nullptr;
  MediaPump* mediaPump_ = nullptr;
  std::vector<PeriodicTask*> periodicTasks_;
  std::vector<SlotObserver*> slotObservers_;
  std::vector<ShutdownStep*> shutdownSteps_;

  // Sound devices first: everything built after them may use them, and they
  // are taken down last.
  std::unique_ptr<AudioOutput> MakeOutput(const char* label);

  std::unique_ptr<AudioCapture> capture_;
  std::unique_ptr<AudioOutput> probeOutput_;
  std::unique_ptr<AudioOutput> callOutput_;
  std::unique_ptr<AudioOutput> promptOutput_;
  std::unique_ptr<AudioOutput> videoMessageOutput_;
  std::unique_ptr<ServerSession> session_;
  std::unique_ptr<NumberLookup> lookup_;
  std::unique_ptr<CallControl> calls_;
  std::unique_ptr<Chat> chat_;
  std::unique_ptr<ShortMessages> shortMessages_;
  std::unique_ptr<FileTransfer> files_;
  std::unique_ptr<AudioBridge> audio_;
  std::unique_ptr<ReliableSend> reliableSend_;
  std::unique_ptr<CallHold> hold_;
  std::unique_ptr<AnsweringMachine> answeringMachine_;
  std::unique_ptr<KeypadKeys> keypad_;
  std::unique_ptr<Conference> conference_;
  std::unique_ptr<DataService> dataService_;
  std::unique_ptr<VideoBridge> video_;

  std::atomic<bool> videoCongested_{false};
  std::atomic<uint64_t> periodicRuns_{0};
};
