// End to end: console clients against the real reference service on
// loopback.

#include "cli/console_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "app/setting_names.h"
#include "app/settings.h"
#include "engine/call_control.h"
#include "engine/engine_test_util.h"
#include "engine/pacer.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/sync.h"
#include "platform/test_folder_test_util.h"

namespace {

std::string TempFolder() { return MakeTestFolder("cli"); }

// A reference service with two subscribers, on a free loopback port.
struct Service {
  // The store is opened on ":memory:". Three subscribers are added and mallory is blocked, which
  // the blocked-account case of FirstLogonOutcomes depends on.
  explicit Service(ServiceOptions options = {}) {
    EXPECT_EQ(store.Open(":memory:"), 0);
    store.Add("alice", "secret1", "2715550001", "Alice");
    store.Add("bob", "secret2", "2715550002", "Bob");
    store.Add("mallory", "secret3", "2715550003", "Mallory");
    store.SetBlocked("mallory", true);
    // The server is built only after the store holds the accounts. It is started on loopback port
    // 0, so the system picks the port that Entry later reads back.
    server = std::make_unique<UdpServer>(store, options);
    EXPECT_EQ(server->Start(LoopbackEndpoint(0)), 0);
  }
  std::string Entry() const { return "127.0.0.1:" + std::to_string(EndpointPort(server->localEndpoint())); }
  SubscriberStore store;
  std::unique_ptr<UdpServer> server;
};

// A console client with settings and data of its own.
struct Console {
  // `stored` writes settings before the client starts, as an earlier run of
  // the program (or the preferences) would have.
  explicit Console(const std::string& servers, bool acceptFiles = false,
                   const std::function<void(Settings&)>& stored = nullptr) {
    // Each Console gets its own home folder from MakeTestFolder with the tag "cli", so the
    // settings and data of separate clients in one test are kept apart.
    home = TempFolder();
    // Every Console in the process shares one environment, so the variable is overwritten (third
    // argument 1) before `stored` and the client open their settings.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // The store and Settings are locals of this block, so they are destroyed before the client
    // below is constructed.
    if (stored) {
      SettingsStore store(SettingsStore::DefaultPath());
      Settings settings(&store, BuildRegistryRoot(ProgramDir()));
      stored(settings);
    }
    ConsoleOptions options;
    options.servers = servers;
    options.dataDir = home + "/data";
    // Port 0, unlike -1, overrides whatever port the stored settings hold.
    options.port = 0;
    options.acceptFiles = acceptFiles;
    options.receiveFolder = home + "/received";
    // The tests pass no Output and read what was printed through Lines and WaitForLine instead.
    client = std::make_unique<ConsoleClient>(options, nullptr);
    // A failed Start is only recorded, so construction goes on and the test fails at its later
    // checks.
    EXPECT_TRUE(client->Start());
  }
  bool Run(const std::string& command) { return client->Execute(command); }
  // Waits for a line starting with `prefix`, up to 8000 ms unless the caller gives a shorter
  // limit.
  bool Saw(const std::string& prefix, int timeoutMs = 8000) { return client->WaitForLine(prefix, timeoutMs); }
  // Everything the client printed, for failure messages.
  std::string Transcript() const {
    std::string text;
    // Each line is indented by two spaces and ended with a newline, so the transcripts of two
    // clients stay readable when streamed after a failed assertion.
    for (const std::string& line : client->Lines()) text += "  " + line + "\n";
    return text;
  }
  std::string home;
  std::unique_ptr<ConsoleClient> client;
};

TEST(ConsoleClientTest, FirstLogonOutcomes) {
  Service service;
  const struct {
    const char* command;
    const char* expected;
  } cases[] = {
      {"logon alice wrong", "logon refused: user name or password not accepted"},
      {"logon nobody secret", "logon refused: user name or password not accepted"},
      {"logon mallory secret3", "logon refused: the account has been blocked"},
      {"logon alice secret1", "logon accepted: your number is 2715550001"},
  };
  // All cases share one Service, but each gets a fresh Console, so a case that was refused leaves
  // no stored account for the next one.
  for (const auto& c : cases) {
    Console console(service.Entry());
    console.Run(c.command);
    EXPECT_TRUE(console.Saw(c.expected, 100)) << c.command;
  }
}

TEST(ConsoleClientTest, FirstLogonTimesOutWithoutAServer) {
  UdpPeer silent;
  // The client is pointed at the port of `silent`, which the test never makes answer, so the only
  // outcome the logon can reach is the timeout line.
  Console console("127.0.0.1:" + std::to_string(silent.port()));
  console.Run("logon alice secret1");
  EXPECT_TRUE(console.Saw("logon failed: no server answered", 100));
}

TEST(ConsoleClientTest, LogsOnRegistersAndStaysOnline) {
  Service service;
  Console alice(service.Entry());
  alice.Run("logon alice secret1");
  alice.Run("online");
  ASSERT_TRUE(alice.Saw("EV_SERVERSTATUS 1002"));
  EXPECT_TRUE(alice.client->phone().session().loggedOn());
  EXPECT_EQ(alice.client->phone().session().usernum(), "2715550001");
  EXPECT_EQ(alice.client->phone().session().userName(), "Alice");

  // A second run of the same installation needs no logon: the stored
  // account and authentication value pass the registration challenge.
  alice.client.reset();
  // Repeats Console's options apart from acceptFiles and receiveFolder, and runs no logon command
  // before going online.
  ConsoleOptions options;
  options.servers = service.Entry();
  options.dataDir = alice.home + "/data";
  options.port = 0;
  // Set again explicitly so the second client finds the settings the first one stored, rather than
  // relying on the value Console left behind.
  setenv("XDG_CONFIG_HOME", alice.home.c_str(), 1);
  ConsoleClient again(options, nullptr);
  ASSERT_TRUE(again.Start());
  again.Execute("online");
  EXPECT_TRUE(again.WaitForLine("EV_SERVERSTATUS 1002", 8000));
}

TEST(ConsoleClientTest, FailsOverWhenTheFirstServerIsSilent) {
  Service service;
  UdpPeer silent;
  // Server entries are separated by ';' with the silent peer first. The endpoint check afterwards
  // shows that the client moved on to the second entry.
  Console alice("127.0.0.1:" + std::to_string(silent.port()) + ";" + service.Entry());
  alice.Run("logon alice secret1");
  alice.Run("online");
  ASSERT_TRUE(alice.Saw("EV_SERVERSTATUS 1002"));
  EXPECT_TRUE(SameEndpoint(*alice.client->phone().serverEndpoint(), service.server->localEndpoint()));
}

TEST(ConsoleClientTest, RedirectWithCause17LeadsToTheOtherInstance) {
  // `target` is built first because redirectTo needs its bound endpoint. Only the "logon accepted"
  // prefix is checked, not the number.
  Service target;
  ServiceOptions redirecting;
  redirecting.redirect = true;
  redirecting.redirectTo = target.server->localEndpoint();
  Service first(redirecting);
  // Both instances share no database: the account exists on each.
  Console alice(first.Entry());
  alice.Run("logon alice secret1");
  ASSERT_TRUE(alice.Saw("logon accepted"));
}

TEST(ConsoleClientTest, StoppedServiceIsReportedUnreachable) {
  Service service;
  Console alice(service.Entry());
  alice.Run("logon alice secret1");
  alice.Run("online");
  ASSERT_TRUE(alice.Saw("EV_SERVERSTATUS 1002"));
  service.server->Stop();
  // After the server stops, RegisterNow makes the session try to register straight away, so the
  // test does not wait for the engine to try on its own.
  alice.client->phone().session().RegisterNow();
  EXPECT_TRUE(alice.Saw("EV_SERVERSTATUS 1003"));
}

// Two clients logged on to the same service.
struct TwoClients : ::testing::Test {
  Service service;
  std::unique_ptr<Console> alice, bob;
  // Only bob accepts files and has autoanswer 2. Both clients log on here, but neither goes
  // online, so each test decides who is online.
  void SetUp() override {
    alice = std::make_unique<Console>(service.Entry());
    bob = std::make_unique<Console>(service.Entry(), /*acceptFiles=*/true);
    alice->Run("logon alice secret1");
    bob->Run("logon bob secret2");
    bob->Run("autoanswer 2");
  }
  void Online(Console& c) {
    c.Run("online");
    // A fatal assertion inside this void helper returns only from the helper; the calling test
    // carries on unless it checks for the failure.
    ASSERT_TRUE(c.Saw("EV_SERVERSTATUS 1002"));
  }
};

TEST_F(TwoClients, CallEachOtherByNumberAndByName) {
  Online(*alice);
  Online(*bob);
  alice->Run("call 2715550002");
  ASSERT_TRUE(alice->Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(bob->Saw("EV_CALLSTARTED"));
  ASSERT_TRUE(alice->Saw("EV_SETUPDONE"));
  EXPECT_EQ(alice->client->phone().slotCount(), 1);
  // "Bob" is the display name given to store.Add for bob's account.
  EXPECT_EQ(std::string(alice->client->phone().slot(0).name), "Bob");
  alice->Run("hangup");
  ASSERT_TRUE(bob->Saw("EV_CALLENDED 0"));
  ASSERT_TRUE(alice->Saw("EV_CALLSCHANGED"));
  // Bob's last audio packets may still be on their way; alice answers each
  // with a bare release, which would end a new call between the same two
  // endpoints. Calling again at once is not what is tested here.
  SleepMs(500);

  // By name, the second time through the names cache.
  bob->client->phone().settings.autoacceptAll = 1;
  alice->Run("call Bob chat");
  ASSERT_TRUE(alice->Saw("EV_CHATSTARTED")) << "alice:\n" << alice->Transcript() << "bob:\n" << bob->Transcript();
  ASSERT_TRUE(bob->Saw("EV_CHATQUERY"));
}

// Bob is logged on but never goes online here, and afterwards the failed set-up leaves alice with
// no call slot.
TEST_F(TwoClients, OfflineCalleeIsNotReached) {
  Online(*alice);
  alice->Run("call 2715550002");
  ASSERT_TRUE(alice->Saw("EV_SETUPNOTREACHED 2", 15000));
  EXPECT_EQ(alice->client->phone().slotCount(), 0);
}

TEST_F(TwoClients, UnknownNumberIsNotReachedOne) {
  Online(*alice);
  alice->Run("call 2715550099");
  ASSERT_TRUE(alice->Saw("EV_SETUPNOTREACHED 1"));
}

// A full disk under the call log: the user is told, and the entries wait
// for the next write instead of being dropped.
TEST_F(TwoClients, ACallLogThatCannotBeWrittenIsReportedAndCatchesUpLater) {
  Online(*alice);
  const std::string logPath = alice->home + "/data/Korvo.log";
  // Korvo.log must not exist yet, or symlink fails. Through the link to /dev/full every write
  // fails with ENOSPC, whose message text the expected line ends with.
  ASSERT_EQ(symlink("/dev/full", logPath.c_str()), 0);
  alice->Run("call 2715550099");
  ASSERT_TRUE(alice->Saw("EV_SETUPNOTREACHED 1"));
  ASSERT_TRUE(alice->Saw("EV_STOREFAILED 1 " + logPath + ": No space left on device")) << alice->Transcript();

  // With the link removed, the next write of the log goes to an ordinary file, and the entry held
  // back from the first call is expected to be written ahead of the new one.
  unlink(logPath.c_str());
  // The failed set-up's thread may still be ending: a new one is "busy"
  // until then.
  int started = kStartCallBusy;
  // Polls up to 500 times, 10 ms apart (about 5 s), while StartCall returns kStartCallBusy. Any
  // other result ends the loop and must be 0.
  for (int i = 0; i < 500 && started == kStartCallBusy; ++i) {
    started = alice->client->phone().calls().StartCall("2715550098", "", BEARER_VOICE, "", 0, 0);
    if (started == kStartCallBusy) SleepMs(10);
  }
  ASSERT_EQ(started, 0);
  // Up to 200 reads, 10 ms apart. A missing file gives empty text, and only the first 4096 bytes
  // are examined. The test returns as soon as the new number appears, so ADD_FAILURE is reached
  // only if it never does.
  for (int i = 0; i < 200; ++i) {
    FILE* f = std::fopen(logPath.c_str(), "rb");
    std::string text(4096, '\0');
    text.resize(f ? std::fread(text.data(), 1, text.size(), f) : 0);
    if (f) std::fclose(f);
    if (text.find("2715550098") != std::string::npos) {
      EXPECT_NE(text.find("2715550099"), std::string::npos) << "the first entry was kept and written first";
      EXPECT_LT(text.find("2715550099"), text.find("2715550098"));
      return;
    }
    SleepMs(10);
  }
  ADD_FAILURE() << "the log was never written";
}

TEST_F(TwoClients, ShortMessageToAnOfflineSubscriberArrivesAtItsNextLogon) {
  Online(*alice);
  alice->Run("sms 2715550002 Hello Bob, call me");
  ASSERT_TRUE(alice->Saw("EV_SMSSENT 1", 15000));  // stored by the service
  // Bob goes online only after alice has seen her message confirmed.
  Online(*bob);
  ASSERT_TRUE(bob->Saw("EV_SMSRECEIVED", 10000));
}

TEST_F(TwoClients, ShortMessageToAnOnlineSubscriberIsDelivered) {
  Online(*alice);
  Online(*bob);
  alice->Run("sms 2715550002 Hi");
  ASSERT_TRUE(alice->Saw("EV_SMSSENT 0"));
  ASSERT_TRUE(bob->Saw("EV_SMSRECEIVED"));
}

TEST_F(TwoClients, ChatLinesTravelBetweenTheClients) {
  Online(*alice);
  Online(*bob);
  bob->client->phone().settings.autoacceptAll = 1;
  alice->Run("call Bob chat");
  ASSERT_TRUE(alice->Saw("EV_CHATSTARTED"));
  // The call id is taken from alice's first slot and passed as text, e.g. id 5 gives "chat 5
  // Hello, Bob!".
  const uint32_t callId = alice->client->phone().slot(0).callId;
  alice->Run("chat " + std::to_string(callId) + " Hello, Bob!");
  ASSERT_TRUE(bob->Saw("EV_CHATTEXT"));
  EXPECT_TRUE(bob->Saw("chat "));
  bool seen = false;
  // Any line containing ": Hello, Bob!" counts; what precedes the colon is not checked.
  for (const std::string& line : bob->client->Lines()) seen |= line.find(": Hello, Bob!") != std::string::npos;
  EXPECT_TRUE(seen);
  ASSERT_TRUE(alice->Saw("EV_CHATDELIVERED"));
}

TEST_F(TwoClients, FileGoesAcrossAndIsStoredWhole) {
  Online(*alice);
  Online(*bob);
  bob->client->phone().settings.autoacceptAll = 1;
  const std::string path = alice->home + "/report.bin";
  std::string content;
  // Each byte is the low byte of (i*7919)>>3. For example, i = 1 gives 989, stored as 221, so
  // bytes that were lost or moved would show up in the comparison.
  for (uint32_t i = 0; i < 300000; ++i) content += static_cast<char>((i * 7919u) >> 3);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);

  // Fast links, so the test does not wait for 100 kbit/s.
  alice->client->phone().pacer().SetRate(20000);
  bob->client->phone().pacer().SetRate(20000);
  alice->Run("sendfile 2715550002 " + path);
  ASSERT_TRUE(bob->Saw("EV_FILEDONE", 30000));
  ASSERT_TRUE(alice->Saw("EV_FILEDONE", 10000));
  // The file keeps its sent name under bob's receiveFolder, which Console set to home +
  // "/received".
  FILE* g = std::fopen((bob->home + "/received/report.bin").c_str(), "rb");
  ASSERT_NE(g, nullptr);
  // The buffer is 10 bytes larger than expected, so a longer file shows up as a mismatch instead
  // of being cut to the expected size.
  std::string received(content.size() + 10, '\0');
  received.resize(std::fread(received.data(), 1, received.size(), g));
  std::fclose(g);
  EXPECT_EQ(received, content);
}

TEST(ConsoleSendFilePath, QuotedOrTheRestOfTheLine) {
  const struct {
    const char* line;
    const char* path;
  } cases[] = {
      {"sendfile 2715550002 /tmp/plain.txt", "/tmp/plain.txt"},
      {"sendfile 2715550002 /tmp/my report.txt", "/tmp/my report.txt"},
      {"sendfile  2715550002   /tmp/two  spaces.txt  ", "/tmp/two  spaces.txt"},
      {"sendfile 2715550002 \"/tmp/quoted name.txt\"", "/tmp/quoted name.txt"},
      {"sendfile 2715550002 \"/tmp/quoted\" trailing", "/tmp/quoted"},
      {"sendfile 2715550002 \"/tmp/unterminated name", "/tmp/unterminated name"},
      {"sendfile 2715550002", ""},
  };
  // The cases cover extra blanks around the target and at the end, a quoted path followed by more
  // words, a quote that is never closed, and a line with no path, which gives an empty string.
  for (const auto& c : cases) EXPECT_EQ(SendFilePath(c.line), c.path) << c.line;
}

// A caller whose stored codec and rate differ from the defaults: the call
// that results uses them, on both sides.
TEST(ConsoleSettings, StoredCodecAndRateShapeTheCall) {
  Service service;
  // `stored` writes codec 8 and a rate of 64 before the client starts, so the codecMask check runs
  // before any logon.
  Console alice(service.Entry(), false, [](Settings& s) {
    s.WriteNumber(kRootKey, setting::Codec, 8);
    s.WriteNumber(kRootKey, setting::Maxkbps, 64);
  });
  Console bob(service.Entry(), false, [](Settings& s) { s.WriteNumber(kRootKey, setting::Autoanswer, 2); });
  EXPECT_EQ(alice.client->phone().codecMask & 0x2u, 0u) << "codec 1 has no coder and is not offered";
  alice.Run("logon alice secret1");
  bob.Run("logon bob secret2");
  alice.Run("online");
  bob.Run("online");
  ASSERT_TRUE(alice.Saw("EV_SERVERSTATUS 1002"));
  ASSERT_TRUE(bob.Saw("EV_SERVERSTATUS 1002"));

  alice.Run("call 2715550002");
  ASSERT_TRUE(alice.Saw("EV_CALLSTARTED")) << alice.Transcript() << bob.Transcript();
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED")) << "answered by the stored answer mode\n" << bob.Transcript();
  ASSERT_TRUE(alice.Saw("EV_SETUPDONE"));
  for (Console* side : {&alice, &bob}) {
    tPhone& phone = side->client->phone();
    // Holding the engine's media lock, the slot count and slot 0 are read under one lock on each
    // side.
    std::lock_guard<std::recursive_mutex> lock(phone.mediaLock());
    ASSERT_EQ(phone.slotCount(), 1);
    EXPECT_EQ(phone.slot(0).codec, 8) << "the caller's stored codec, chosen by both";
  }
  EXPECT_EQ(alice.client->phone().settings.maxkbps, 64u);
  EXPECT_EQ(alice.client->phone().pacer().rate(), 64u);
  // Bob wrote no rate, so his pacer shows the value used when none is stored.
  EXPECT_EQ(bob.client->phone().pacer().rate(), 100u) << "bob keeps the default rate";
  alice.Run("hangup");
  EXPECT_TRUE(bob.Saw("EV_CALLENDED")) << alice.Transcript() << bob.Transcript();
}

// --accept-files alone: the file call is taken, a name with spaces goes
// across, and the place it was stored is printed.
TEST(ConsoleFiles, AcceptFilesAloneTakesAFileWhoseNameHasSpaces) {
  Service service;
  Console alice(service.Entry());
  Console bob(service.Entry(), /*acceptFiles=*/true);
  alice.Run("logon alice secret1");
  bob.Run("logon bob secret2");
  alice.Run("online");
  bob.Run("online");
  ASSERT_TRUE(alice.Saw("EV_SERVERSTATUS 1002"));
  ASSERT_TRUE(bob.Saw("EV_SERVERSTATUS 1002"));

  // The space in the file name is passed on unquoted; SendFilePath takes the rest of the line as
  // the path.
  const std::string path = alice.home + "/my report.bin";
  std::string content;
  for (uint32_t i = 0; i < 20000; ++i) content += static_cast<char>((i * 7919u) >> 3);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  alice.client->phone().pacer().SetRate(20000);
  bob.client->phone().pacer().SetRate(20000);

  alice.Run("sendfile 2715550002 " + path);
  ASSERT_TRUE(bob.Saw("EV_FILEDONE", 30000)) << alice.Transcript() << bob.Transcript();
  const std::string stored = bob.home + "/received/my report.bin";
  // The printed path must match the full stored path, including the space in its name.
  EXPECT_TRUE(bob.Saw("file stored: " + stored, 2000)) << bob.Transcript();
  FILE* g = std::fopen(stored.c_str(), "rb");
  ASSERT_NE(g, nullptr);
  std::string received(content.size() + 10, '\0');
  received.resize(std::fread(received.data(), 1, received.size(), g));
  std::fclose(g);
  EXPECT_EQ(received, content);
}

}  // namespace

// Several lines from the console, through the reference service: hold,
// keypad keys and resume reach the peer.
TEST(ConsoleLines, HoldKeysAndResumeReachThePeer) {
  Service service;
  Console alice(service.Entry());
  Console bob(service.Entry(), false, [](Settings& s) { s.WriteNumber(kRootKey, setting::Autoanswer, 2); });
  alice.Run("logon alice secret1");
  bob.Run("logon bob secret2");
  alice.Run("online");
  bob.Run("online");
  ASSERT_TRUE(alice.Saw("EV_SERVERSTATUS 1002"));
  ASSERT_TRUE(bob.Saw("EV_SERVERSTATUS 1002"));
  alice.Run("call 2715550002");
  ASSERT_TRUE(alice.Saw("EV_CALLSTARTED")) << alice.Transcript() << bob.Transcript();
  ASSERT_TRUE(bob.Saw("EV_CALLSTARTED"));

  // The expected error line and the "12#" that bob sees show that only the three keys before 'x'
  // are sent.
  alice.Run("keys 12#x");
  EXPECT_TRUE(alice.Saw("error: sent 3 of the keys"));
  auto keysAtBob = [&] {
    std::string keys;
    for (const std::string& line : bob.client->Lines()) {
      // Takes the last character of each EV_KEYPADKEY line in print order, e.g. lines ending in
      // '1', '2' and '#' give "12#".
      if (line.rfind("EV_KEYPADKEY ", 0) == 0) keys += line.substr(line.size() - 1);
    }
    return keys;
  };
  for (int i = 0; i < 500 && keysAtBob().size() < 3; ++i) SleepMs(10);
  EXPECT_EQ(keysAtBob(), "12#") << bob.Transcript();
  alice.Run("hold");
  ASSERT_TRUE(alice.Saw("held"));
  auto heldAtBob = [&] {
    const std::vector<CallSlot> calls = bob.client->phone().Calls();
    // Gives -1 unless bob has exactly one call, so the polling loop keeps waiting.
    return calls.size() == 1 ? calls[0].holdState : -1;
  };
  for (int i = 0; i < 300 && heldAtBob() != 2; ++i) SleepMs(10);
  EXPECT_EQ(heldAtBob(), 2) << bob.Transcript();
  alice.Run("calls");
  EXPECT_TRUE(alice.Saw("call ")) << alice.Transcript();
  alice.Run("resume");
  EXPECT_TRUE(bob.Saw("EV_RESUMED")) << bob.Transcript();
  // Checked once, right after EV_RESUMED was seen, without polling.
  EXPECT_EQ(heldAtBob(), 0);
  alice.Run("hangup");
  EXPECT_TRUE(bob.Saw("EV_CALLENDED"));
}
