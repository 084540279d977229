// The data-service session against a scripted TCP service on loopback:
// the challenge is answered with the account's key, stored voice messages
// land in the voice-message folder under safe names, the address book copy
// is taken only under its own name, and announcements out of bounds end
// the session without writing anything.

#include "engine/data_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "audio/audio_test_util.h"
#include "data/voice_message_names.h"
#include "engine/aes_block.h"
#include "engine/lines_test_util.h"
#include "engine/messages.h"
#include "engine/stream_frame.h"

namespace {

using lines_test::WaitUntil;
namespace fs = std::filesystem;

// Accepts one connection and runs the script on it.
class ScriptedService {
 public:
  using Script = std::function<void(ScriptedService&)>;
  // Binds to port 0 on loopback and reads back the port the system chose, so each ScriptedService
  // has its own free port. The thread waits at most 10 seconds for its one connection, so a client
  // that never connects leaves the script unrun instead of blocking the test.
  explicit ScriptedService(Script script) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Endpoint any = LoopbackEndpoint(0);
    bind(listen_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof endpoint_;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&endpoint_), &length);
    listen(listen_, 1);
    thread_ = std::thread([this, script] {
      pollfd entry{listen_, POLLIN, 0};
      if (poll(&entry, 1, 10000) != 1) return;
      fd_ = accept(listen_, nullptr, nullptr);
      if (fd_ >= 0) script(*this);
      // Closing the accepted socket when the script returns is how the client sees the service
      // end; the listener stays open until the destructor.
      if (fd_ >= 0) close(fd_);
    });
  }
  // Joins before closing the listener, since the thread may still be in poll or accept on it.
  ~ScriptedService() {
    Join();
    close(listen_);
  }
  // Waits until the script has ended (what it read is then safe to look at).
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  Endpoint endpoint() const { return endpoint_; }

  // The next request frame, parsed; the bytes stay in `keep`.
  ParsedMessage Request(std::vector<uint8_t>* keep, uint8_t* type) {
    ParsedMessage p{};
    uint8_t length[2];
    if (!Read(length, 2)) return p;
    // A frame starts with a two-byte big-endian length: bytes 0x01 0x2C give n = 300. keep gets
    // one zero byte past those n, and the first body byte, the type, goes to ParseMessage with the
    // rest. An empty frame or a short read returns the zeroed ParsedMessage and leaves type
    // unchanged.
    const size_t n = static_cast<size_t>(length[0] << 8 | length[1]);
    keep->assign(n + 1, 0);
    if (!Read(keep->data(), n) || n == 0) return p;
    *type = (*keep)[0];
    ParseMessage(keep->data(), static_cast<uint32_t>(n), &p);
    return p;
  }
  // A reply frame: the elements of the message without its type byte.
  void Reply(const SignalMessage& m) {
    // Unlike requests, replies carry no type byte: the length counts only the elements, hence
    // MessageLength() - 1 and Data() + 1.
    const uint32_t n = m.MessageLength() - 1;
    const uint8_t length[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    Send(length, 2);
    Send(m.Data() + 1, n);
  }
  // MSG_NOSIGNAL makes a write to a client that has gone return an error instead of raising
  // SIGPIPE; the result is ignored, since the client's own results decide each test.
  void Send(const void* data, size_t n) { send(fd_, data, n, MSG_NOSIGNAL); }
  bool Read(uint8_t* to, size_t n) {
    // recv may return fewer bytes than asked, so this loops; 0 (the client closed) or an error
    // gives false.
    while (n > 0) {
      const ssize_t got = recv(fd_, to, n, 0);
      if (got <= 0) return false;
      to += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int listen_ = -1;
  int fd_ = -1;
  Endpoint endpoint_{};
  std::thread thread_;
};

// Every scripted answer is a MSG_SETUPREPLY with IE_RESULT. LogOn uses class 1 to accept, and
// class 0 with cause 10 both for the challenge and for the refusal.
SignalMessage Result(uint8_t cls, uint8_t cause = 0) {
  SignalMessage m;
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUPREPLY);
  m.AddByte2(IE_RESULT, cls, cause);
  return m;
}

const uint8_t kAuthKey[kAesBlock] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kChallenge[kAesBlock] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6};

// Logs the client on with a challenge; false when its answer is wrong.
bool LogOn(ScriptedService& s) {
  std::vector<uint8_t> keep;
  uint8_t type = 0;
  ParsedMessage first = s.Request(&keep, &type);
  // The first request must be MSG_SETUP for the fixture's own number; the reply to it carries
  // kChallenge in IE_AUTH.
  if (type != MSG_SETUP || std::string(first.texts[TEXT_USER]) != "2715550001") return false;
  SignalMessage challenge = Result(0, 10);
  challenge.AddBytes(IE_AUTH, kChallenge, kAesBlock);
  s.Reply(challenge);
  ParsedMessage second = s.Request(&keep, &type);
  uint8_t expected[kAesBlock];
  // The expected answer is kChallenge encrypted with kAuthKey, the key the fixture gives the
  // client; a client holding any other key answers differently and gets class 0 again.
  AesEncryptBlock(kAuthKey, kChallenge, expected);
  if (second.auth == nullptr || std::memcmp(second.auth, expected, kAesBlock) != 0) {
    s.Reply(Result(0, 10));
    return false;
  }
  s.Reply(Result(1));
  return true;
}

void SendFile(ScriptedService& s, SignalMessage announcement, const std::string& bytes) {
  // The size element is added just before the announcement is sent, and the file's bytes follow it
  // raw, with no length frame of their own.
  announcement.AddU32(IE_FILESIZE, static_cast<uint32_t>(bytes.size()));
  s.Reply(announcement);
  s.Send(bytes.data(), bytes.size());
}

SignalMessage VoiceMessage(uint32_t time, const char* calling) {
  SignalMessage m = Result(1);
  m.AddU32(IE_VALUE41, time);
  m.AddText(IE_CALLING, calling);
  m.AddText(IE_NAME, "Caller");
  return m;
}

struct DataSession : ::testing::Test {
  DataSession() {
    // The own number and key match what LogOn checks, so every DataSession test logs on unless it
    // changes them.
    client.phone.session().SetOwnNumber("2715550001");
    client.phone.session().SetAuthKey(kAuthKey);
    client.Open();
    voice = client.folder + "/voice";
    client.phone.dataService().SetVoiceMessageFolder(voice);
  }
  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  text_test::TextClient client{"2715550001"};
  std::string voice;
};

TEST_F(DataSession, StoredVoiceMessagesLandInTheFolderUnderSafeNames) {
  ScriptedService service([](ScriptedService& s) {
    if (!LogOn(s)) return;
    std::vector<uint8_t> keep;
    uint8_t type = 0;
    s.Request(&keep, &type);
    if (type != MSG_FETCH) return;
    // 40000 bytes is more than kDataPieceBytes.
    SendFile(s, VoiceMessage(1800000000, "2715550002"), std::string(40000, 'a'));
    // The caller text holds "../" steps, a slash and a control byte; the check below that folder x
    // stays empty shows that none of them led out of the voice folder.
    SendFile(s, VoiceMessage(1800000060, "../../x/\x01..evil"), "RIFF-b");
    // Same time and caller as the first file.
    SendFile(s, VoiceMessage(1800000000, "2715550002"), "RIFF-c");  // the first one's second
  });
  client.phone.dataService().SetServiceEndpoint(service.endpoint());
  // Mode 0 runs on its own thread, so 0 only says it started; the wait below lets the thread end
  // before anything is counted.
  ASSERT_EQ(client.phone.dataService().RunDataService(DATA_FETCH_VOICE_MESSAGES), 0);
  ASSERT_TRUE(WaitUntil([&] { return !client.phone.dataService().threadRunning(); }, 10000));
  EXPECT_EQ(client.phone.dataService().filesReceived(), 3);
  const std::vector<std::string> files = Files(voice);
  // There are three files even though two messages share time and caller, so the third got a name
  // of its own.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(Files(client.folder + "/x").size(), 0u);
  EXPECT_EQ(client.events.Count(EV_VOICEMESSAGE), 3);
  // Each is listed in the call log as a call the answering machine took,
  // and each entry finds its own message: the one of a second already
  // taken moved on to the next, with its entry.
  const std::vector<LogLine> lines = client.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // Only the low 16 bits of flags are compared.
  EXPECT_EQ(lines[0].flags & 0xFFFF, kLogAnswered | kLogAnsweringMachine);
  EXPECT_EQ(lines[0].number, "2715550002");
  const uint64_t sizes[] = {40000, 6, 6};
  for (size_t i = 0; i < lines.size(); ++i) {
    // Each log entry's time and number lead back to a file of the announced size: 40000 for the
    // first, 6 for "RIFF-b" and for "RIFF-c".
    const std::string path = VoiceMessagePath(voice, lines[i].when, lines[i].number);
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(fs::file_size(path), sizes[i]) << path;
  }
  // The third message moved one second past the first, wrapping at 60: a first entry at second 59
  // gives 0.
  EXPECT_EQ(lines[2].when.second, (lines[0].when.second + 1) % 60);
}

TEST_F(DataSession, AWrongAnswerToTheChallengeEndsTheSession) {
  ScriptedService service([](ScriptedService& s) { LogOn(s); });
  // Any key other than kAuthKey makes the answer to the challenge wrong.
  uint8_t wrong[kAesBlock] = {};
  client.phone.session().SetAuthKey(wrong);
  client.phone.dataService().SetServiceEndpoint(service.endpoint());
  // SyncAddressBook runs in the calling thread, so its -1 is the session's own result after LogOn
  // refused the answer.
  EXPECT_EQ(client.phone.dataService().SyncAddressBook(false), -1);
}

TEST_F(DataSession, TheAddressBookCopyIsTakenOnlyUnderItsNameAndWithinTheCap) {
  const struct {
    const char* name;
    const char* announced;
    uint32_t announcedSize;  // 0: the true size
    bool taken;
  } cases[] = {
      {"its own name", "Pab.db", 0, true},
      {"in other letter case", "PAB.DB", 0, true},
      {"another name", "../Pab.db", 0, false},
      {"larger than the cap", "Pab.db", kMaxDataFileBytes + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // The copy left by an earlier case is removed, so its presence after the session reflects this
    // case alone.
    fs::remove(client.folder + "/PAB.fetched", ignored);
    // The lambda holds c by reference. The service is destroyed at the end of each pass, joining
    // its thread, before c moves on, and each pass listens on a new port.
    ScriptedService service([&](ScriptedService& s) {
      if (!LogOn(s)) return;
      std::vector<uint8_t> keep;
      uint8_t type = 0;
      ParsedMessage fetch = s.Request(&keep, &type);
      // The client must ask for the file by the name "Pab.db".
      if (type != MSG_FETCH || std::string(fetch.texts[TEXT_FILENAME]) != "Pab.db") return;
      SignalMessage m = Result(1);
      m.AddText(IE_FILENAME, c.announced);
      // An oversized case announces the size itself and then sends only 4 bytes before ending; it
      // passes only if nothing is written.
      if (c.announcedSize != 0) {
        m.AddU32(IE_FILESIZE, c.announcedSize);
        s.Reply(m);
        s.Send("vmdb", 4);
        return;
      }
      SendFile(s, m, "vmdb-copy");
    });
    client.phone.dataService().SetServiceEndpoint(service.endpoint());
    EXPECT_EQ(client.phone.dataService().SyncAddressBook(false), c.taken ? 0 : -1);
    // A copy that is taken lands as PAB.fetched in the client folder, whichever name was
    // announced, "PAB.DB" included.
    EXPECT_EQ(fs::exists(client.folder + "/PAB.fetched"), c.taken);
  }
}

TEST_F(DataSession, TheGreetingIsUploadedOnceUntilItChanges) {
  const std::string greeting = client.folder + "/Greeting.wav";
  ASSERT_TRUE(WriteWav(greeting, 8000, Sine(800, 3000, 440, 8000)));
  // The client uploads the file that amMsg names.
  client.phone.settings.amMsg = greeting;
  std::string received;
  ScriptedService service([&](ScriptedService& s) {
    if (!LogOn(s)) return;
    std::vector<uint8_t> keep;
    uint8_t type = 0;
    ParsedMessage offer = s.Request(&keep, &type);
    // The upload is offered as MSG_FILEOFFER named "Announce.wav", whatever the greeting file's
    // own name. The script accepts with class 1 and then reads exactly the offered fileSize bytes.
    if (type != MSG_FILEOFFER || std::string(offer.texts[TEXT_FILENAME]) != "Announce.wav") return;
    const uint32_t size = offer.fileSize;
    s.Reply(Result(1));
    received.resize(size);
    if (!s.Read(reinterpret_cast<uint8_t*>(received.data()), size)) received.clear();
  });
  client.phone.dataService().SetServiceEndpoint(service.endpoint());
  ASSERT_EQ(client.phone.dataService().UploadGreetingIfChanged(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !client.phone.dataService().threadRunning(); }, 10000));
  // The script's thread writes received, so Join comes before it is read.
  service.Join();
  std::ifstream in(greeting, std::ios::binary);
  const std::string sent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(received, sent);
  // Unchanged: no second session (the scripted service takes one only).
  EXPECT_EQ(client.phone.dataService().UploadGreetingIfChanged(), 0);
  EXPECT_FALSE(client.phone.dataService().threadRunning());
}

TEST(DataFileName, CallerTextsCannotLeaveTheFolder) {
  const struct {
    const char* calling;
    const char* safe;
  } cases[] = {
      {"2715550002", "2715550002"}, {"../../etc/passwd", "etcpasswd"}, {"..", "unknown"}, {"", "unknown"},
      {"a\\b:c*d?e\"f<g>h|i", "abcdefghi"}, {"ab\x01\x1f\x7f" "c", "abc"}, {"x..y...z.", "x.y.z"},
      {".hidden", "hidden"},
  };
  // Separators, reserved characters and control bytes (up to 0x1F, and 0x7F) go, runs of dots
  // shrink to one, leading and trailing dots go, and an empty result becomes "unknown".
  // "ab\x01\x1f\x7f" "c" is split so that the hex escape does not take the c as one more hex
  // digit.
  for (const auto& c : cases) EXPECT_EQ(SafeFileNamePart(c.calling), c.safe) << c.calling;
  // A long caller text is cut to 30 characters.
  EXPECT_EQ(SafeFileNamePart(std::string(100, '7')).size(), 30u);
}

}  // namespace
