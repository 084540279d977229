/*
 * Tests tPhone over loopback UDP: port choice and search, routing of received datagrams,
 * keep-alives, media timeouts, ICMP unreachable handling, sends to calls, the random source and
 * the packet log. Most tests build the engine on a ManualTickClock and record what reaches call
 * control and the server handler. Tests poll for counts because the engine's own threads deliver
 * everything. After the clock moves, a test calls WakeThreads or RunTimerPass so the engine looks
 * at it again.
 */
#include "engine/phone.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/messages.h"

namespace {

// Records what the router hands a module.
class RecordingHandler : public DatagramHandler {
 public:
  // Records -1 for an error datagram, or else its first byte. Unreachable errors are also counted.
  void HandleDatagram(Datagram& d) override {
    std::lock_guard<std::mutex> lock(mutex);
    types.push_back(d.IsError() ? -1 : d.type());
    errors += d.IsUnreachable();
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(types.size());
  }
  // Copies: the receive thread may add to them while the test reads.
  std::vector<int> Types() {
    std::lock_guard<std::mutex> lock(mutex);
    return types;
  }
  int Errors() {
    std::lock_guard<std::mutex> lock(mutex);
    return errors;
  }

 private:
  std::mutex mutex;
  std::vector<int> types;
  int errors = 0;
};

// Finds `count` consecutive free UDP ports and holds them.
std::vector<int> HoldPorts(int count, uint16_t* first) {
  // Tries bases 41000, 41097 and so on below 60000. The open sockets keep the chosen ports taken.
  // An empty vector means no base had count free ports.
  for (uint16_t base = 41000; base < 60000; base += 97) {
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      Endpoint any = MakeEndpoint(INADDR_ANY, static_cast<uint16_t>(base + i));
      // A port already taken ends this base. The partly held set is then closed below.
      if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        close(fd);
        break;
      }
      held.push_back(fd);
    }
    if (static_cast<int>(held.size()) == count) {
      *first = base;
      return held;
    }
    for (int fd : held) close(fd);
  }
  return {};
}

struct EngineFixture : ::testing::Test {
  ManualTickClock clock;
  EventRecorder events;
  // Before the engine: its receive thread hands them datagrams until it ends.
  RecordingHandler control;
  RecordingHandler server;
  std::unique_ptr<tPhone> phone;

  void Open() {
    // Handlers are set before OpenSocket, so the receive thread finds them from its first
    // datagram.
    phone = std::make_unique<tPhone>(events.sink(), clock);
    phone->settings.port = 0;  // any free port: the kernel picks one
    phone->SetCallControl(&control);
    phone->SetServerHandler(&server);
    // OpenSocket returns 1 on success and 0 when no port could be bound.
    ASSERT_EQ(phone->OpenSocket(), 1);
    // The engine now knows a server elsewhere, so peer datagrams reach the
    // peer branch instead of the "no server yet" checks.
    phone->SetServerEndpoint(LoopbackEndpoint(9));
  }
  uint16_t port() const { return phone->port(); }

  // Lets the send/timer thread complete at least one full pass.
  void RunTimerPass() {
    // Waits for two increments, since the first may finish a pass that was already under way at
    // the call.
    const uint64_t start = phone->periodicRuns();
    while (phone->periodicRuns() < start + 2) SleepMs(1);
  }
};

TEST_F(EngineFixture, DefaultPortDependsOnStartTimeAndStaysInRange) {
  ManualTickClock early(123456), late(987654321);
  tPhone a(events.sink(), early), b(events.sink(), late);
  EXPECT_NE(a.settings.port, b.settings.port);
  for (const tPhone* p : {&a, &b}) {
    EXPECT_GE(p->settings.port, 10000);
    EXPECT_LE(p->settings.port, 29999);
  }
  // 123456 % 200000 = 123456, and /10 gives 12345, so the port is 22345. The formula stays within
  // 10000 to 29999.
  EXPECT_EQ(a.settings.port, 10000 + (123456 % 200000) / 10);
}

TEST_F(EngineFixture, PortSearchTakesNextFreePortAndFailsAfterFifty) {
  uint16_t first = 0;
  std::vector<int> held = HoldPorts(50, &first);
  ASSERT_EQ(held.size(), 50u);

  tPhone blocked(events.sink(), clock);
  blocked.settings.port = first;
  // All 50 ports from first on are held, so the search gives up.
  EXPECT_EQ(blocked.OpenSocket(), 0);
  EXPECT_FALSE(blocked.socketOpen());

  close(held[7]);  // one hole in the range: the search finds it
  tPhone found(events.sink(), clock);
  found.settings.port = first;
  EXPECT_EQ(found.OpenSocket(), 1);
  // The closed socket at index 7 frees first + 7, the first hole the search reaches.
  EXPECT_EQ(found.port(), first + 7);
  // The closed descriptor is removed so it is not closed twice.
  held.erase(held.begin() + 7);
  for (int fd : held) close(fd);
}

TEST_F(EngineFixture, UnusedFirstBytesAreDroppedWithoutAnswer) {
  Open();
  UdpPeer peer;
  // 0x20 and 0x3f lie in the unused 0x0c to 0x3f range: no reply within 300 ms, and nothing
  // reaches call control.
  peer.SendTo(port(), {0x20, 1, 2, 3});
  peer.SendTo(port(), {0x3f});
  EXPECT_FALSE(peer.Receive(300).has_value());
  EXPECT_EQ(control.Count(), 0);
}

TEST_F(EngineFixture, AudioFromUnknownSenderIsAnsweredWithBareRelease) {
  Open();
  UdpPeer peer;
  // First byte 0x05 is in the audio range, and the peer has no slot.
  peer.SendTo(port(), {0x05, 0, 0, 0, 1, 0, 2, 9, 9});
  auto reply = peer.Receive(3000);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, std::vector<uint8_t>{MSG_RELEASE});
}

TEST_F(EngineFixture, SignallingGoesToCallControlByFirstByte) {
  Open();
  UdpPeer peer;
  peer.SendTo(port(), {MSG_SETUP, 2, IE_BEARER, 0});
  peer.SendTo(port(), {0x40});
  // A registration reply from an address that is not the server is no
  // server traffic; call control sees (and ignores) it.
  peer.SendTo(port(), {MSG_REGISTERREPLY});
  // Waits up to about 3 seconds for all three.
  for (int i = 0; i < 300 && control.Count() < 3; ++i) SleepMs(10);
  EXPECT_EQ(control.Types(), (std::vector<int>{MSG_SETUP, 0x40, MSG_REGISTERREPLY}));
  EXPECT_EQ(server.Count(), 0);
}

TEST_F(EngineFixture, ServerBranchTakesServerTypesAndRedirectedLookupReplies) {
  Open();
  UdpPeer serverSocket, redirect, stranger;
  // Replaces the fixture's server address with a socket the test can send from.
  phone->SetServerEndpoint(serverSocket.endpoint());
  phone->SetLookupRedirect(redirect.endpoint());

  serverSocket.SendTo(port(), {MSG_REGISTERREPLY});
  serverSocket.SendTo(port(), {MSG_PING});
  redirect.SendTo(port(), {MSG_LOOKUPREPLY});
  stranger.SendTo(port(), {MSG_LOOKUPREPLY});
  serverSocket.SendTo(port(), {MSG_SETUP});  // not a server type: falls through
  for (int i = 0; i < 300 && server.Count() + control.Count() < 5; ++i) SleepMs(10);
  // The stranger's lookup reply and the server's MSG_SETUP both fall through to call control, in
  // arrival order.
  EXPECT_EQ(server.Types(), (std::vector<int>{MSG_REGISTERREPLY, MSG_PING, MSG_LOOKUPREPLY}));
  EXPECT_EQ(control.Types(), (std::vector<int>{MSG_LOOKUPREPLY, MSG_SETUP}));
}

TEST_F(EngineFixture, EveryDatagramGoesToServerChecksWhileNoServerIsKnown) {
  Open();
  phone->SetServerEndpoint(std::nullopt);
  UdpPeer anyone;
  anyone.SendTo(port(), {MSG_REGISTERREPLY});
  for (int i = 0; i < 300 && server.Count() < 1; ++i) SleepMs(10);
  EXPECT_EQ(server.Count(), 1);
}

TEST_F(EngineFixture, OneKeepAlivePerTwoSecondsPerSlot) {
  Open();
  UdpPeer peer;
  // AddSlot returns the slot index, or a negative value when no slot was added.
  ASSERT_GE(phone->AddSlot(peer.endpoint(), "1234567", BEARER_CHAT, SLOT_OUTGOING, "peer"), 0);

  std::vector<uint32_t> arrivals;
  const uint32_t start = clock.Now();
  // 101 steps of 100 ms, covering 0 to 10000 ms of manual time.
  for (uint32_t elapsed = 0; elapsed <= 10000; elapsed += 100) {
    RunTimerPass();
    while (auto datagram = peer.Receive(50)) {
      if (*datagram == std::vector<uint8_t>{MSG_KEEPALIVE}) arrivals.push_back(clock.Now() - start);
      // Media deadline: keep the call alive as a real peer would.
      peer.SendTo(port(), {MSG_KEEPALIVE});
    }
    // The clock moves only between passes, so each pass sees a multiple of 100 ms.
    clock.Advance(100);
  }
  // The first goes out at once, then one each time more than 2000 ms passed.
  EXPECT_EQ(arrivals, (std::vector<uint32_t>{0, 2100, 4200, 6300, 8400}));
}

TEST_F(EngineFixture, SilentPeerEndsCallWithCause28AfterFifteenSeconds) {
  Open();
  UdpPeer peer;
  const int index = phone->AddSlot(peer.endpoint(), "1234567", BEARER_VOICE, SLOT_OUTGOING, "peer");
  ASSERT_GE(index, 0);

  // One millisecond before the deadline the slot must survive.
  clock.Advance(kMediaTimeoutMs - 1);
  phone->WakeThreads();
  SleepMs(100);
  EXPECT_EQ(phone->slotCount(), 1);

  clock.Advance(1);
  phone->WakeThreads();
  auto ended = events.WaitFor(EV_CALLENDED);
  ASSERT_TRUE(ended.has_value());
  // A voice call ends with EV_CALLENDED and the value 28.
  EXPECT_EQ(ended->value, 28);
  for (int i = 0; i < 200 && phone->slotCount() != 0; ++i) SleepMs(10);  // released right after the event
  EXPECT_EQ(phone->slotCount(), 0);
  // The window copy keeps the peer's number after the slot is gone.
  EXPECT_STREQ(phone->windowPeer().number, "1234567");

  // The peer is told, with the cause.
  bool released = false;
  while (auto datagram = peer.Receive(2000)) {
    if ((*datagram)[0] != MSG_RELEASE) continue;
    ParsedMessage parsed;
    // Adds room for the terminator the parser writes after the last element. The length passed
    // leaves it out.
    datagram->push_back(0);
    ParseMessage(datagram->data(), static_cast<uint32_t>(datagram->size() - 1), &parsed);
    // The release carries 28 as its cause.
    EXPECT_EQ(parsed.result[1], 28);
    released = true;
    break;
  }
  EXPECT_TRUE(released);
}

TEST_F(EngineFixture, SilentChatSessionReportsConnectionLost) {
  Open();
  UdpPeer peer;
  phone->AddSlot(peer.endpoint(), "1234567", BEARER_CHAT, SLOT_OUTGOING, "peer");
  const uint32_t callId = phone->Calls()[0].callId;
  // A chat slot reaches its deadline, so the loss is reported with the call id and no call-ended
  // event follows.
  clock.Advance(kMediaTimeoutMs);
  phone->WakeThreads();
  auto lost = events.WaitFor(EV_CONNECTIONLOST);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->value, static_cast<intptr_t>(callId));
  EXPECT_EQ(events.Count(EV_CALLENDED), 0);
}

TEST_F(EngineFixture, ClosedPeerPortReleasesItsCallsAsUnreachable) {
  Open();
  Endpoint gone;
  {
    UdpPeer closing;
    gone = closing.endpoint();
  }  // the port is closed now: datagrams to it draw ICMP port unreachable
  phone->AddSlot(gone, "7654321", BEARER_VOICE, SLOT_INCOMING, "gone");
  const uint32_t callId = phone->Calls()[0].callId;
  // The first keep-alive to the closed port draws ICMP port unreachable. That returns as
  // ECONNREFUSED, goes through PeerUnreachable and releases the slot.
  RunTimerPass();  // sends the first keep-alive
  auto unreachable = events.WaitFor(EV_PEERUNREACHABLE);
  ASSERT_TRUE(unreachable.has_value());
  EXPECT_EQ(unreachable->value, static_cast<intptr_t>(callId));
  for (int i = 0; i < 200 && phone->slotCount() != 0; ++i) SleepMs(10);
  EXPECT_EQ(phone->slotCount(), 0);
  // The error is never handed to call control.
  EXPECT_EQ(control.Count(), 0);
}

TEST_F(EngineFixture, ClosedServerPortIsReportedToServerSession) {
  Open();
  Endpoint gone;
  {
    UdpPeer closing;
    gone = closing.endpoint();
  }
  // The failed send's destination now equals the server, so RouteToServer takes the unreachable
  // error.
  phone->SetServerEndpoint(gone);
  const uint8_t registerMessage[] = {MSG_REGISTER};
  phone->DirectSend(registerMessage, 1, gone);
  for (int i = 0; i < 300 && server.Errors() == 0; ++i) SleepMs(10);
  EXPECT_EQ(server.Errors(), 1);
}

TEST_F(EngineFixture, OversizedDatagramIsDroppedNotTruncated) {
  Open();
  UdpPeer peer;
  // 1600 bytes exceed the 1500-byte receive limit, so only the following chat message is routed.
  std::vector<uint8_t> big(1600, 0);
  big[0] = MSG_SETUP;
  peer.SendTo(port(), big);
  peer.SendTo(port(), {MSG_CHAT});
  for (int i = 0; i < 300 && control.Count() < 1; ++i) SleepMs(10);
  // Extra time for a late, wrongly routed datagram to show up.
  SleepMs(50);
  EXPECT_EQ(control.Types(), (std::vector<int>{MSG_CHAT}));
}

TEST_F(EngineFixture, ShortAudioPacketNeitherCrashesNorFeedsAudio) {
  struct CountingSink : AudioPacketSink {
    std::atomic<int> packets{0};
    std::atomic<int> lastLength{-1};
    void OnAudioPacket(CallSlot&, const AudioPacketInfo&, const uint8_t*, int n) override {
      ++packets;
      lastLength = n;
    }
  } audio;
  // Builds its own engine so the audio sink is set before the socket opens.
  phone = std::make_unique<tPhone>(events.sink(), clock);
  phone->settings.port = 0;
  phone->SetAudioSink(&audio);
  ASSERT_EQ(phone->OpenSocket(), 1);
  phone->SetServerEndpoint(LoopbackEndpoint(9));
  UdpPeer peer;
  phone->AddSlot(peer.endpoint(), "1", BEARER_VOICE, SLOT_OUTGOING, "");
  // Three bytes are shorter than the 7-byte header and are ignored. The next packet hands over its
  // 2 payload bytes.
  peer.SendTo(port(), {0x04, 0, 0});
  peer.SendTo(port(), {0x04, 0, 0, 0, 1, 0, 2, 0xAA, 0xBB});
  for (int i = 0; i < 300 && audio.packets == 0; ++i) SleepMs(10);
  SleepMs(50);
  EXPECT_EQ(audio.packets, 1);
  EXPECT_EQ(audio.lastLength, 2);
}

TEST_F(EngineFixture, EndpointWithoutPortNeverMeansAllCalls) {
  Open();
  UdpPeer a, b;
  phone->AddSlot(a.endpoint(), "1", BEARER_CHAT, SLOT_OUTGOING, "");
  phone->AddSlot(b.endpoint(), "2", BEARER_CHAT, SLOT_OUTGOING, "");
  // This pass sends keep-alives to both peers. Draining them leaves only the MSG_HOLD to be
  // received.
  RunTimerPass();
  while (a.Receive(100)) {
  }
  while (b.Receive(100)) {
  }
  const uint8_t data[] = {MSG_HOLD};
  // An empty endpoint sends nothing and returns 0. It is not taken as all calls.
  EXPECT_EQ(phone->SendTo(Endpoint{}, data, 1), 0);
  // Call id 0 reaches both slots, as the count of 2 shows. An unknown id gives -1.
  EXPECT_EQ(phone->SendToCall(0, data, 1), 2);
  EXPECT_TRUE(a.Receive(2000).has_value());
  EXPECT_TRUE(b.Receive(2000).has_value());
  EXPECT_EQ(phone->SendToCall(999, data, 1), -1);
}

TEST_F(EngineFixture, Random32IsNeverZeroAndVaries) {
  Open();
  const uint32_t first = phone->random32();
  bool varied = false;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t value = phone->random32();
    EXPECT_NE(value, 0u);
    varied |= value != first;
  }
  EXPECT_TRUE(varied);
}

TEST_F(EngineFixture, EngineLogWritesPacketLinesAtLevelThree) {
  char folder[] = "/tmp/korvo-log-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  phone = std::make_unique<tPhone>(events.sink(), clock);
  phone->programDir = folder;
  phone->settings.port = 0;
  // At level 3 the log holds a line for each packet, with its bytes in hex.
  phone->settings.logPackets = 3;
  ASSERT_EQ(phone->OpenSocket(), 1);
  phone->SetServerEndpoint(LoopbackEndpoint(9));
  UdpPeer peer;
  // An audio byte from an unknown sender makes the engine log both the received datagram and its
  // one-byte release reply.
  peer.SendTo(port(), {0x05, 0xab});
  ASSERT_TRUE(peer.Receive(3000).has_value());
  // Destroying the engine writes the last line before the file is read.
  phone.reset();

  FILE* f = fopen((std::string(folder) + "/Kor-vo.log").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
  fclose(f);
  // Log lines end with CR LF.
  EXPECT_NE(text.find("Received 2 bytes (05,ab)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Send 1 bytes (83)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tPhone object destroy complete\r\n"), std::string::npos);
  std::remove((std::string(folder) + "/Kor-vo.log").c_str());
  rmdir(folder);
}

}  // namespace
