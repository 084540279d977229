/*
 * Tests the file transfer service end to end over loopback UDP. Each Side builds a real engine
 * with its own folder and event recorder, and FileCall joins two of them with a file call, either
 * directly or through a LossyRelay; the tests then queue files, answer offers and compare the
 * bytes written. RawPeer plays the far client on a plain socket, so single messages can be sent,
 * or read and counted. Waits poll event counts or predicates every 5 ms up to a timeout, and the
 * offer-timing tests move a ManualTickClock by hand instead of sleeping.
 */
#include "engine/file_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/call_control.h"
#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "engine/udp_relay_test_util.h"
#include "platform/sync.h"
#include "platform/test_folder_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string TempFolder() { return MakeTestFolder("files"); }

// The same seed always gives the same bytes, so a mismatch can be rerun. Each byte keeps only the
// low eight bits of a 32-bit draw.
Bytes RandomBytes(size_t n, uint32_t seed) {
  Bytes out(n);
  std::mt19937 random(seed);
  for (auto& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Truncates any older file at the path, so a test controls exactly what the receiver finds there
// before an offer.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a dangling symbolic link still counts as present.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Polls in 5 ms steps and only checks that at least `count` events of `code` were seen. It returns
// false once the timeout has passed and never asserts by itself.
bool WaitCount(EventRecorder& events, int code, int count, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (events.Count(code) >= count) return true;
    SleepMs(5);
  }
  return false;
}

// Unlike WaitCount, it checks the predicate once more after the timeout, so a condition that
// becomes true in the last step still counts.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (done()) return true;
    SleepMs(5);
  }
  return done();
}

// One client: an engine with file transfer installed, its engine log in a
// folder of its own.
struct Side {
  // The default rate of 20000 is a maxkbps setting. Tests that must catch a transfer half done
  // pass a lower one to slow the sender down.
  explicit Side(const char* number, const TickClock& clock = SystemTickClock::Instance(), uint32_t kbps = 20000)
      : folder(TempFolder()) {
    phone = std::make_unique<tPhone>(events.sink(), clock);
    files = &phone->files();  // the engine's own service
    phone->programDir = folder;
    phone->dataDir = folder;
    phone->settings.port = 0;
    phone->settings.amActive = 0;
    phone->settings.maxkbps = kbps;
    phone->settings.logPackets = 1;
    phone->session().SetOwnNumber(number);
    phone->session().SetUserName(std::string("user") + number);
    // OpenSocket must return 1 here; port() later reports the port the engine is bound to, and the
    // peers use it as their address.
    EXPECT_EQ(phone->OpenSocket(), 1);
    // Points the engine at a loopback port where nothing replies, so server traffic goes nowhere
    // and calls go peer to peer by ipaddr.
    phone->SetServerEndpoint(LoopbackEndpoint(9));  // a server that never answers
  }
  ~Side() {
    phone.reset();  // runs the shutdown step while the service still exists
  }
  uint16_t port() const { return phone->port(); }
  std::string Log() const {
    std::ifstream in(folder + "/" + EngineLog::kFileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts as idle only when the setup state is SETUP_IDLE and the setup thread has also stopped.
  // Starting a new call before both hold could overlap with the last setup.
  bool Idle() const { return phone->calls().state() == SETUP_IDLE && !phone->calls().setupThreadRunning(); }

  // Declared before phone, so by the rules of member destruction the recorder, whose sink the
  // phone posts to, outlives the phone.
  EventRecorder events;
  std::string folder;
  std::unique_ptr<tPhone> phone;
  FileTransfer* files = nullptr;
};

// A file call from `caller` to the engine behind `port` (the callee's own,
// or a relay's in front of it). Returns the caller's call id.
uint32_t FileCall(Side& caller, Side& callee, uint16_t port, int incomingBefore = 0) {
  // Waits until an earlier setup on the callee has fully ended, otherwise the next incoming setup
  // could be answered against the old one.
  EXPECT_TRUE(WaitUntil([&] { return callee.Idle(); }));
  EXPECT_EQ(caller.phone->calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(port), "", BEARER_FILE, "f", 1, 1), 0);
  // `incomingBefore` is the number of incoming setups the callee has already seen. Example: a
  // second caller passes 1, so this waits for a total of 2.
  EXPECT_TRUE(WaitCount(callee.events, EV_INCOMINGSETUP, incomingBefore + 1));
  EXPECT_EQ(callee.phone->calls().AnswerSetup(true, 0), 1);
  auto started = caller.events.WaitFor(EV_FILESTART, 10000);
  EXPECT_TRUE(started);
  EXPECT_TRUE(WaitUntil([&] { return callee.Idle() && caller.Idle(); }));
  // Returns 0 if EV_FILESTART never came; callers assert on it being non-zero before using the id.
  return started ? static_cast<uint32_t>(started->value) : 0;
}

// Waits for the nth offer overall, not the nth new one, so a test that accepts in a loop passes a
// running count. The folder is set before answering because the accepted file goes under it.
void AcceptOffer(Side& receiver, int nth, const std::string& folder) {
  ASSERT_TRUE(WaitCount(receiver.events, EV_FILEOFFERED, nth));
  ASSERT_EQ(receiver.files->SetReceiveFolder(folder), 0);
  ASSERT_EQ(receiver.files->AnswerFileOffer(true), 0);
}

// A raw socket playing the other client message by message.
struct RawPeer : UdpPeer {
  struct Message {
    Bytes bytes;  // with a spare byte for the parser
    ParsedMessage parsed;
    Endpoint from{};
  };
  // The next datagram of `type`; others are counted and skipped.
  std::optional<Message> Next(uint8_t type, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      Endpoint from{};
      auto bytes = Receive(20, &from);
      if (!bytes) continue;
      ++seen[(*bytes)[0]];
      if ((*bytes)[0] != type) continue;
      Message m;
      m.bytes = *bytes;
      // A zero byte is appended before parsing and removed after, so `bytes` still matches what
      // came off the wire.
      m.bytes.push_back(0);
      m.from = from;
      // Only types from 0x80 up are parsed; for lower types `parsed` stays default.
      if (type >= 0x80) ParseMessage(m.bytes.data(), static_cast<uint32_t>(bytes->size()), &m.parsed);
      m.bytes.pop_back();
      return m;
    }
    return std::nullopt;
  }
  // Skips everything for a while, counting it.
  void Drain(int ms) { Next(0xff, ms); }
  void Send(uint16_t port, const SignalMessage& m) { SendTo(port, {m.data, m.data + m.MessageLength()}); }
  // A pathSize of 0 leaves the path-size element out. The size element goes in only for class 1,
  // and the CRC only when size is non-zero. Example: (port, 1, 0, 1448, 0) sends the result, path
  // size 1448 and size 0, with no CRC.
  void SendReply(uint16_t port, uint8_t cls, uint8_t cause, uint16_t pathSize = 0, uint32_t size = 0, uint32_t crc = 0) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, MSG_FILEREPLY);
    m.AddByte2(IE_RESULT, cls, cause);
    if (pathSize != 0) m.AddU16(IE_PATHSIZE, pathSize);
    if (cls == 1) m.AddU32(IE_FILESIZE, size);
    if (size != 0) m.AddU32(IE_FILECRC, crc);
    Send(port, m);
  }
  void SendBare(uint16_t port, uint8_t type) {
    SignalMessage m;
    m.BeginMessage(kUdpMessageCapacity, type);
    Send(port, m);
  }

  std::map<uint8_t, int> seen;
};

// `caller` dials the raw peer, which accepts a file call at once.
uint32_t CallRawPeer(Side& caller, RawPeer& peer) {
  EXPECT_EQ(caller.phone->calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(peer.port()), "", BEARER_FILE, "f", 1,
                                           1),
            0);
  // If the engine sends no setup within the default 5 s, the test records a failure and 0 is
  // returned as the call id.
  auto setup = peer.Next(MSG_SETUP);
  EXPECT_TRUE(setup);
  if (!setup) return 0;
  // The setup reply accepts at once with class 1 and a file bearer. No user answer is involved on
  // this side.
  SignalMessage reply;
  reply.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
  reply.AddByte2(IE_RESULT, 1, 0);
  reply.AddByte(IE_BEARER, BEARER_FILE);
  reply.AddText(IE_CALLING, "1000009");
  peer.Send(caller.port(), reply);
  auto started = caller.events.WaitFor(EV_FILESTART);
  EXPECT_TRUE(started);
  return started ? static_cast<uint32_t>(started->value) : 0;
}

// The raw peer dials `callee` with a file call, which the callee accepts.
void RawPeerCalls(RawPeer& peer, Side& callee) {
  // Builds the setup the engine expects for a file call: bearer, a text and two values matching
  // the "f", 1, 1 that StartCall sends elsewhere, a session and the calling number.
  SignalMessage setup;
  setup.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  setup.AddByte(IE_BEARER, BEARER_FILE);
  setup.AddText(IE_TEXT32, "f");
  setup.AddU32(IE_VALUE30, 1);
  setup.AddU32(IE_VALUE31, 1);
  setup.AddU32(IE_SESSION, 77);
  setup.AddText(IE_CALLING, "1000009");
  peer.Send(callee.port(), setup);
  ASSERT_TRUE(callee.events.WaitFor(EV_INCOMINGSETUP));
  ASSERT_EQ(callee.phone->calls().AnswerSetup(true, 0), 1);
  // Replies other than class 1 are skipped until the acceptance arrives. The connect
  // acknowledgement must follow it before the callee goes idle.
  for (;;) {
    auto reply = peer.Next(MSG_SETUPREPLY);
    ASSERT_TRUE(reply);
    if (reply->parsed.result[RESULT_CLASS] == 1) break;
  }
  peer.SendBare(callee.port(), MSG_CONNECTACK);
  ASSERT_TRUE(WaitUntil([&] { return callee.Idle(); }));
}

// A bare offer carrying only size and name, enough for the receiver to judge the name and ask its
// user.
SignalMessage Offer(const char* name, uint32_t size) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_FILEOFFER);
  m.AddU32(IE_FILESIZE, size);
  m.AddText(IE_FILENAME, name);
  return m;
}

// --- the stream end to end ------------------------------------------------------

TEST(FileTransferTest, MegabytesThroughLossDuplicationAndReorderingArriveByteIdentical) {
  Side a("1000001"), b("1000002");
  LossyRelay relay(b.port(), 20240611);
  const uint32_t callId = FileCall(a, b, relay.port());
  ASSERT_NE(callId, 0u);
  // The faults are turned on only after the call is up, so the setup handshake crosses an
  // unspoiled relay and only file traffic suffers.
  relay.SetFaults({0.05, 0.02, 0.05, 8});

  // Two files back to back: late copies of the first file's packets must
  // not disturb the second.
  const Bytes big = RandomBytes(2 * 1024 * 1024 + 123, 7);
  const Bytes next = RandomBytes(300000, 8);
  WriteBytes(a.folder + "/big.bin", big);
  WriteBytes(a.folder + "/next.bin", next);
  const std::string inbox = TempFolder();
  // This path is joined with backslashes, yet the checks below expect it to be logged and stored
  // as plain big.bin.
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "\\\\big.bin"), 0);
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/next.bin"), 0);
  AcceptOffer(b, 1, inbox);
  AcceptOffer(b, 2, inbox);
  // Allows two minutes because the two files cross the lossy relay. On failure it prints how many
  // receptions failed.
  ASSERT_TRUE(WaitCount(b.events, EV_FILEDONE, 2, 120000)) << "failed: " << b.events.Count(EV_FILEFAILED);
  ASSERT_TRUE(WaitCount(a.events, EV_FILEQUEUEDONE, 1, 20000));
  EXPECT_EQ(a.events.Count(EV_FILEDONE), 2);
  EXPECT_EQ(a.events.Count(EV_FILEFAILED), 0);
  EXPECT_EQ(b.events.Count(EV_FILEFAILED), 0);
  EXPECT_GT(b.events.Count(EV_FILEPROGRESS), 2);
  EXPECT_TRUE(ReadBytes(inbox + "/big.bin") == big);
  EXPECT_TRUE(ReadBytes(inbox + "/next.bin") == next);
  // These three checks make sure the relay really did drop, copy and reorder packets; otherwise
  // the test would prove nothing about recovery.
  EXPECT_GT(relay.dropped(), 0);
  EXPECT_GT(relay.duplicated(), 0);
  EXPECT_GT(relay.reordered(), 0);
  EXPECT_NE(a.Log().find("Sending file big.bin"), std::string::npos);
  EXPECT_NE(a.Log().find("File transmitted ok"), std::string::npos);
  EXPECT_NE(b.Log().find("File received ok"), std::string::npos);
}

// What the receiver already holds decides where the transfer starts; the
// result is always exactly the sender's file.
TEST(FileTransferTest, ResumesFromAMatchingCopyAndOverwritesAnyOther) {
  Side a("1000001"), b("1000002");
  const uint32_t callId = FileCall(a, b, b.port());
  ASSERT_NE(callId, 0u);
  const Bytes source = RandomBytes(200000, 11);
  Bytes longer = source;
  longer.resize(source.size() + 5000, 0xEE);
  Bytes different = RandomBytes(source.size(), 12);
  // Each case gives the expected resume offset. Example: with the first 1000 bytes already
  // present, the send starts at 1000 and bytesSent is 200000 − 1000 = 199000. A complete copy
  // resumes at 200000 and sends 0; any file whose start does not match is overwritten from 0.
  const struct {
    const char* what;
    std::optional<Bytes> existing;
    uint64_t offset;
  } cases[] = {
      {"nothing there", std::nullopt, 0},
      {"first 1000 bytes", Bytes(source.begin(), source.begin() + 1000), 1000},
      {"same length, other bytes", different, 0},
      {"longer, other bytes", RandomBytes(source.size() * 2, 13), 0},
      {"longer, ours at its start", longer, 0},
      {"a complete copy", source, source.size()},
  };
  const std::string inbox = TempFolder();
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    // A fresh name per case keeps one case's file from serving as the existing copy of the next.
    const std::string name = "case" + std::to_string(n) + ".bin";
    WriteBytes(a.folder + "/" + name, source);
    if (c.existing) WriteBytes(inbox + "/" + name, *c.existing);
    ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/" + name), 0) << c.what;
    AcceptOffer(b, n, inbox);
    ASSERT_TRUE(WaitCount(a.events, EV_FILEQUEUEDONE, n)) << c.what;
    ASSERT_TRUE(WaitCount(b.events, EV_FILEDONE, n)) << c.what;
    const FileSendInfo info = a.files->sendInfo();
    EXPECT_EQ(info.resumeOffset, c.offset) << c.what;
    EXPECT_EQ(info.bytesSent, source.size() - c.offset) << c.what;
    EXPECT_TRUE(ReadBytes(inbox + "/" + name) == source) << c.what;
  }
  EXPECT_EQ(b.events.Count(EV_FILEFAILED), 0);
  EXPECT_NE(a.Log().find("Sending file case2.bin starting from position 1000"), std::string::npos);
  EXPECT_NE(b.Log().find("from pos 1000"), std::string::npos);
}

TEST(FileTransferTest, AnInterruptedTransferResumesWithOnlyTheRest) {
  // The sender is held to 4000 kbps so the 1 MiB file is still moving when the 200000-byte mark is
  // seen and the send is cancelled.
  Side a("1000001", SystemTickClock::Instance(), 4000), b("1000002");
  const uint32_t callId = FileCall(a, b, b.port());
  const Bytes source = RandomBytes(1024 * 1024, 21);
  WriteBytes(a.folder + "/movie.bin", source);
  const std::string inbox = TempFolder();
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/movie.bin"), 0);
  AcceptOffer(b, 1, inbox);
  ASSERT_TRUE(WaitUntil([&] { return b.files->receiveInfo().bytesReceived >= 200000; }));
  a.files->CancelSend();
  ASSERT_TRUE(WaitCount(a.events, EV_FILEQUEUEDONE, 1));
  b.files->CancelReceive();
  EXPECT_EQ(a.events.Count(EV_FILEFAILED), 1);
  EXPECT_EQ(b.events.Count(EV_FILEDONE), 0);
  SleepMs(200);  // let the last packets of the broken stream die out

  // Whatever length the cancelled reception left on disk must become exactly the resume offset of
  // the second attempt.
  const auto partial = static_cast<uint64_t>(ReadBytes(inbox + "/movie.bin").size());
  ASSERT_GE(partial, 200000u);
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/movie.bin"), 0);
  AcceptOffer(b, 2, inbox);
  ASSERT_TRUE(WaitCount(b.events, EV_FILEDONE, 1, 20000));
  ASSERT_TRUE(WaitCount(a.events, EV_FILEQUEUEDONE, 2));
  const FileSendInfo info = a.files->sendInfo();
  EXPECT_EQ(info.resumeOffset, partial);
  EXPECT_EQ(info.bytesSent, source.size() - partial);
  EXPECT_TRUE(ReadBytes(inbox + "/movie.bin") == source);
  EXPECT_NE(b.Log().find("Receiving " + inbox + "/movie.bin from pos " + std::to_string(partial)), std::string::npos);
}

// --- offers and answers ---------------------------------------------------------

TEST(FileTransferTest, RefusedFileIsSkippedAndTheQueueGoesOn) {
  Side a("1000001"), b("1000002");
  const uint32_t callId = FileCall(a, b, b.port());
  WriteBytes(a.folder + "/no.txt", RandomBytes(100, 1));
  WriteBytes(a.folder + "/yes.txt", RandomBytes(5000, 2));
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/no.txt"), 0);
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/yes.txt"), 0);
  const std::string inbox = TempFolder();
  ASSERT_TRUE(WaitCount(b.events, EV_FILEOFFERED, 1));
  EXPECT_EQ(b.files->receiveInfo().offeredName, "no.txt");
  EXPECT_EQ(b.files->receiveInfo().number, "1000001");
  // After the refusal the sender raises EV_FILEREFUSED with the call id and moves on to yes.txt
  // without further action from the test.
  ASSERT_EQ(b.files->AnswerFileOffer(false), 0);
  auto refused = a.events.WaitFor(EV_FILEREFUSED);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->value, static_cast<intptr_t>(callId));
  AcceptOffer(b, 2, inbox);
  EXPECT_EQ(b.files->receiveInfo().offeredName, "yes.txt");
  ASSERT_TRUE(WaitCount(a.events, EV_FILEQUEUEDONE, 1));
  ASSERT_TRUE(WaitCount(b.events, EV_FILEDONE, 1));
  EXPECT_FALSE(Exists(inbox + "/no.txt"));
  EXPECT_EQ(ReadBytes(inbox + "/yes.txt").size(), 5000u);
  EXPECT_NE(a.Log().find("1000002 did not accept the file no.txt"), std::string::npos);
}

TEST(FileTransferTest, BusyReceiverRefusesASecondSenderAndHoldsTheFirst) {
  Side a("1000001"), c("1000003"), b("1000002");
  const uint32_t fromA = FileCall(a, b, b.port());
  // Passes 1 because B has already taken A's setup, so the wait is for the second incoming setup.
  const uint32_t fromC = FileCall(c, b, b.port(), 1);
  WriteBytes(a.folder + "/a.txt", RandomBytes(100, 1));
  WriteBytes(c.folder + "/c.txt", RandomBytes(100, 2));
  ASSERT_EQ(a.files->QueueFile(fromA, a.folder + "/a.txt"), 0);
  ASSERT_TRUE(WaitCount(b.events, EV_FILEOFFERED, 1));
  // B's user has not answered, so A's offer sits in OFFER_HELD. C's offer, queued next, meets a
  // receiver that is already busy.
  ASSERT_TRUE(WaitUntil([&] { return a.files->sendInfo().offerState == OFFER_HELD; }));

  ASSERT_EQ(c.files->QueueFile(fromC, c.folder + "/c.txt"), 0);
  auto busy = c.events.WaitFor(EV_FILEBUSY);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->value, static_cast<intptr_t>(fromC));
  ASSERT_TRUE(WaitCount(c.events, EV_FILEQUEUEDONE, 1));
  EXPECT_NE(c.Log().find("Cannot send file because the receiving Lumatel (1000002) is busy with another file c.txt"),
            std::string::npos);
  EXPECT_EQ(b.events.Count(EV_FILEOFFERED), 1);

  // A's offers keep coming while B's user decides; they are held, not timed out.
  SleepMs(1200);
  EXPECT_EQ(a.files->sendInfo().offerState, OFFER_HELD);
  EXPECT_EQ(a.events.Count(EV_FILETIMEOUT), 0);
  ASSERT_EQ(b.files->AnswerFileOffer(false), 0);
  ASSERT_TRUE(a.events.WaitFor(EV_FILEREFUSED));
}

TEST(FileTransferTest, HostileNamesAreRefusedWithoutAsking) {
  Side b("1000002");
  RawPeer peer;
  RawPeerCalls(peer, b);
  // Covers parent steps, absolute paths, a share path, a drive letter, a control sequence, a
  // doubled separator and a trailing separator. Each must get class 0 with FILE_REFUSED and raise
  // no event.
  for (const char* name : {"..\\..\\.bashrc", "../../.bashrc", "/etc/cron.d/x", "\\\\host\\share\\x", "C:\\autoexec.bat",
                           "sub\\..\\..\\x", "a\x1b[2Jb", "sub\\\\x", "dir\\"}) {
    peer.Send(b.port(), Offer(name, 10));
    auto reply = peer.Next(MSG_FILEREPLY);
    ASSERT_TRUE(reply) << name;
    EXPECT_EQ(reply->parsed.result[RESULT_CLASS], 0) << name;
    EXPECT_EQ(reply->parsed.result[RESULT_CAUSE], FILE_REFUSED) << name;
  }
  EXPECT_EQ(b.events.Count(EV_FILEOFFERED), 0);
  EXPECT_EQ(b.files->receiveInfo().stage, RECEIVE_IDLE);

  // A single backslash into a subfolder is allowed. The reply is class 2 (held) while the user is
  // asked.
  peer.Send(b.port(), Offer("sub\\fine.txt", 10));
  auto held = peer.Next(MSG_FILEREPLY);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->parsed.result[RESULT_CLASS], 2);
  ASSERT_TRUE(b.events.WaitFor(EV_FILEOFFERED));
  EXPECT_EQ(b.files->receiveInfo().offeredName, "sub\\fine.txt");
}

TEST(FileTransferTest, ReceiverWritesNothingBeyondTheOfferedSize) {
  Side b("1000002");
  RawPeer peer;
  RawPeerCalls(peer, b);
  const std::string inbox = TempFolder();
  // The receiver holds 5000 bytes under the offered name, but the offer says 100. The acceptance
  // reports 5000 as the size it already has.
  WriteBytes(inbox + "/small.bin", RandomBytes(5000, 4));  // an older, longer file
  peer.Send(b.port(), Offer("small.bin", 100));
  AcceptOffer(b, 1, inbox);
  std::optional<RawPeer::Message> accept;
  do {
    accept = peer.Next(MSG_FILEREPLY);
    ASSERT_TRUE(accept);
  } while (accept->parsed.result[RESULT_CLASS] != 1);
  EXPECT_EQ(accept->parsed.fileSize, 5000u);

  SignalMessage start;
  start.BeginMessage(kUdpMessageCapacity, MSG_FILESTART);
  start.AddU32(IE_FILEOFFSET, 0);
  // The start announces 150 bytes, which is more than the 100 that were offered.
  start.AddU32(IE_FILESIZE, 150);
  peer.Send(b.port(), start);
  const Bytes payload = RandomBytes(150, 5);
  Bytes data = {MSG_FILEDATA, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  data.insert(data.end(), payload.begin(), payload.end());
  ASSERT_TRUE(WaitUntil([&] { return b.files->receiveInfo().stage == RECEIVE_RUNNING; }));
  // The first datagram carries all 150 bytes. The reception fails, and the file ends up holding
  // exactly the first 100 of them, with none of the older 5000 bytes left.
  peer.SendTo(b.port(), data);
  ASSERT_TRUE(b.events.WaitFor(EV_FILEFAILED));
  EXPECT_TRUE(ReadBytes(inbox + "/small.bin") == Bytes(payload.begin(), payload.begin() + 100));
  EXPECT_NE(b.Log().find("Reception failed"), std::string::npos);
}

// --- timing of offers and ends (a hand-moved clock) -----------------------------

TEST(FileTransferTest, UnansweredOfferGivesUpAfterTenOffersAndEndsWithCause8) {
  ManualTickClock clock;
  Side a("1000001", clock);
  RawPeer peer;
  const uint32_t callId = CallRawPeer(a, peer);
  WriteBytes(a.folder + "/t.bin", RandomBytes(100, 1));
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/t.bin"), 0);
  // Each loop reads one offer and then moves the clock by one interval. No timeout may be raised
  // before kOfferAttempts offers have gone out.
  for (int i = 0; i < FileTransfer::kOfferAttempts; ++i) {
    auto offer = peer.Next(MSG_FILEOFFER);
    ASSERT_TRUE(offer) << i;
    EXPECT_EQ(offer->parsed.fileSize, 100u);
    EXPECT_STREQ(offer->parsed.texts[TEXT_FILENAME], "t.bin");
    EXPECT_EQ(a.events.Count(EV_FILETIMEOUT), 0);
    clock.Advance(FileTransfer::kOfferIntervalMs);
  }
  auto timeout = a.events.WaitFor(EV_FILETIMEOUT);
  ASSERT_TRUE(timeout);
  EXPECT_EQ(timeout->value, static_cast<intptr_t>(callId));
  auto end = peer.Next(MSG_FILEEND);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->parsed.result[RESULT_CAUSE], kFileEndOfferTimeout);
  // With no acknowledgement the end is sent once more after one interval. After the
  // acknowledgement, further clock moves send nothing; the counts below check that.
  clock.Advance(FileTransfer::kOfferIntervalMs);
  ASSERT_TRUE(peer.Next(MSG_FILEEND));
  peer.SendBare(a.port(), MSG_FILEENDACK);
  ASSERT_TRUE(a.events.WaitFor(EV_FILEQUEUEDONE));
  clock.Advance(FileTransfer::kOfferIntervalMs);
  peer.Drain(200);
  EXPECT_EQ(peer.seen[MSG_FILEOFFER], FileTransfer::kOfferAttempts);
  EXPECT_EQ(peer.seen[MSG_FILEEND], 2);
  // The call start also sends one size probe, which Drain counts along with the rest.
  EXPECT_EQ(peer.seen[MSG_SIZEPROBE], 1);
  EXPECT_NE(a.Log().find("Timeout for sending t.bin"), std::string::npos);
}

TEST(FileTransferTest, LateEndAcknowledgementDoesNotHoldTheNextOffer) {
  ManualTickClock clock;
  Side a("1000001", clock);
  RawPeer peer;
  const uint32_t callId = CallRawPeer(a, peer);
  WriteBytes(a.folder + "/empty.bin", {});
  WriteBytes(a.folder + "/next.bin", RandomBytes(10, 1));
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/empty.bin"), 0);
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/next.bin"), 0);

  ASSERT_TRUE(peer.Next(MSG_FILEOFFER));
  // Accepts the empty file with a path size of 1448 and size 0. The start then announces offset 0
  // and size 0, and an end follows with no data.
  peer.SendReply(a.port(), 1, 0, 1448, 0);
  auto start = peer.Next(MSG_FILESTART);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->parsed.fileOffset, 0u);
  EXPECT_EQ(start->parsed.fileSize, 0u);
  ASSERT_TRUE(peer.Next(MSG_FILEEND));
  peer.SendBare(a.port(), MSG_FILEENDACK);
  ASSERT_TRUE(a.events.WaitFor(EV_FILEDONE));

  auto offer = peer.Next(MSG_FILEOFFER);
  ASSERT_TRUE(offer);
  EXPECT_STREQ(offer->parsed.texts[TEXT_FILENAME], "next.bin");
  // A copy of the acknowledgement for the empty file arrives during the next offer. The offer must
  // stay OFFER_WAITING rather than being taken as answered.
  peer.SendBare(a.port(), MSG_FILEENDACK);  // a copy of the first acknowledgement, late
  SleepMs(100);
  EXPECT_EQ(a.files->sendInfo().offerState, OFFER_WAITING);
  // Starts from 1 because the first offer of next.bin was already read above. The timeout still
  // comes after kOfferAttempts offers in all.
  for (int i = 1; i < FileTransfer::kOfferAttempts; ++i) {
    clock.Advance(FileTransfer::kOfferIntervalMs);
    ASSERT_TRUE(peer.Next(MSG_FILEOFFER)) << i;
  }
  clock.Advance(FileTransfer::kOfferIntervalMs);
  ASSERT_TRUE(a.events.WaitFor(EV_FILETIMEOUT));
}

// A lost acceptance or a lost start is asked for again instead of waited for.
TEST(FileTransferTest, LostAcceptanceAndLostStartAreRepeated) {
  Side a("1000001");
  RawPeer peer;
  const uint32_t callId = CallRawPeer(a, peer);
  WriteBytes(a.folder + "/r.bin", RandomBytes(3000, 1));
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/r.bin"), 0);
  ASSERT_TRUE(peer.Next(MSG_FILEOFFER));
  // Class 2 means held. The engine must keep offering, and this read allows 3 s for the repeat.
  peer.SendReply(a.port(), 2, 0);  // the user decides; the acceptance then gets lost
  ASSERT_TRUE(peer.Next(MSG_FILEOFFER, 3000));  // asked again while held
  peer.SendReply(a.port(), 1, 0, 1448, 0);
  ASSERT_TRUE(peer.Next(MSG_FILESTART));
  ASSERT_TRUE(peer.Next(MSG_FILEDATA));
  // An acceptance that arrives after data has begun is taken as the start having been lost. The
  // start is sent again, still announcing 3000 bytes.
  peer.SendReply(a.port(), 1, 0, 1448, 0);  // "the start never came": accepted again
  auto again = peer.Next(MSG_FILESTART);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->parsed.fileSize, 3000u);
  a.files->CancelSend();
  ASSERT_TRUE(a.events.WaitFor(EV_FILEQUEUEDONE));
}

TEST(FileTransferTest, ChunkSizeFollowsThePathSizeWithinDatagramBounds) {
  Side a("1000001");
  RawPeer peer;
  const uint32_t callId = CallRawPeer(a, peer);
  WriteBytes(a.folder + "/c.bin", RandomBytes(4000, 1));
  const struct {
    uint16_t pathSize;  // 0: not reported
    size_t datagram;
  } cases[] = {{0, 548}, {5, 548}, {700, 700}, {1448, 1448}, {60000, 1448}};
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/c.bin"), 0);
    ASSERT_TRUE(peer.Next(MSG_FILEOFFER)) << c.pathSize;
    peer.SendReply(a.port(), 1, 0, c.pathSize, 0);
    auto data = peer.Next(MSG_FILEDATA);
    ASSERT_TRUE(data) << c.pathSize;
    EXPECT_EQ(data->bytes.size(), c.datagram) << c.pathSize;
    // Each case is ended with a sender failure, so the failure count rises by one per case and
    // equals n.
    peer.SendTo(a.port(), {MSG_FILEDATA, 1, 0, 0});  // the end marker stops the stream
    ASSERT_TRUE(WaitCount(a.events, EV_FILEQUEUEDONE, n)) << c.pathSize;
    EXPECT_EQ(a.events.Count(EV_FILEFAILED), n);
  }
  EXPECT_NE(a.Log().find("Transmission failed"), std::string::npos);
}

TEST(FileTransferTest, QueueTakesAHundredEntriesForKnownCallsOnly) {
  Side a("1000001");
  RawPeer peer;
  const uint32_t callId = CallRawPeer(a, peer);
  // An id other than the one just placed is refused, whatever the path.
  EXPECT_EQ(a.files->QueueFile(callId + 1, "/nonexistent"), kQueueRefused);
  WriteBytes(a.folder + "/q.bin", RandomBytes(10, 1));
  // The same path may be queued kMaxQueued times, and the next entry is refused with
  // kQueueRefused.
  for (int i = 0; i < FileTransfer::kMaxQueued; ++i) ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/q.bin"), 0) << i;
  EXPECT_EQ(a.files->QueueFile(callId, a.folder + "/q.bin"), kQueueRefused);
  EXPECT_EQ(a.files->sendInfo().queued, FileTransfer::kMaxQueued);
  a.files->CancelSend();
  ASSERT_TRUE(a.events.WaitFor(EV_FILEQUEUEDONE));
  EXPECT_EQ(a.files->sendInfo().queued, 0);
}

TEST(FileTransferTest, ReleasingTheCallStopsBothSides) {
  // The sender is held to 2000 kbps so the 2 MiB file is still moving when the call is released.
  Side a("1000001", SystemTickClock::Instance(), 2000), b("1000002");
  const uint32_t callId = FileCall(a, b, b.port());
  WriteBytes(a.folder + "/long.bin", RandomBytes(2 * 1024 * 1024, 3));
  const std::string inbox = TempFolder();
  ASSERT_EQ(a.files->QueueFile(callId, a.folder + "/long.bin"), 0);
  AcceptOffer(b, 1, inbox);
  ASSERT_TRUE(WaitUntil([&] { return b.files->receiveInfo().bytesReceived > 50000; }));
  // Releasing the file call on the sending side must fail the send, end the queue and make the
  // receiver raise EV_FILEENDED and return to RECEIVE_IDLE without EV_FILEDONE.
  ASSERT_EQ(a.phone->ReleaseCall(callId, 0, BEARER_FILE), 0);
  ASSERT_TRUE(a.events.WaitFor(EV_FILEFAILED));
  ASSERT_TRUE(a.events.WaitFor(EV_FILEQUEUEDONE));
  ASSERT_TRUE(b.events.WaitFor(EV_FILEENDED));
  EXPECT_EQ(b.files->receiveInfo().stage, RECEIVE_IDLE);
  EXPECT_EQ(b.events.Count(EV_FILEDONE), 0);
}

}  // namespace
