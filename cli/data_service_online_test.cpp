// The data service end to end: real engines log on to the reference
// service, find its data service by the lookup and keep their files there.
// A voice message left for an offline subscriber arrives when that
// subscriber goes online; greetings and address-book copies go up and come
// back; and no subscriber reaches another's files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/aes_block.h"
#include "engine/data_service.h"
#include "engine/engine_test_util.h"
#include "engine/events.h"
#include "engine/first_logon.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/sync.h"
#include "platform/test_folder_test_util.h"
#include "server/data_service_host.h"
#include "server/data_service_store.h"
#include "server/subscriber_store.h"
#include "server/udp_server.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    SleepMs(10);
  }
  return done();
}

struct Account {
  std::string number;
  uint8_t key[kAesBlock] = {};
};

// A client of the service with its own data folder.
struct Client {
  Client(const std::string& servers, const Account& account, const std::string& tag)
      : phone(events.sink()), folder(MakeTestFolder(tag)) {
    phone.settings.port = 0;
    phone.dataDir = folder;
    ServerSession& s = phone.session();
    s.SetOwnNumber(account.number);
    s.SetAuthKey(account.key);
    s.SetServers(servers);
    s.SetAddressSource([] { return std::vector<uint32_t>{0x7F000001}; });
    phone.dataService().SetVoiceMessageFolder(folder + "/Voice messages");
    EXPECT_EQ(phone.OpenSocket(), 1);
  }
  // Online, and the fetch of stored voice messages going online starts is
  // over.
  bool GoOnline() {
    phone.session().GoOnline();
    return WaitUntil([&] { return phone.session().loggedOn(); }) &&
           WaitUntil([&] { return !phone.dataService().threadRunning(); });
  }
  std::vector<fs::path> VoiceMessages() const {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder + "/Voice messages", ignored)) files.push_back(e.path());
    return files;
  }
  EventRecorder events;
  tPhone phone;
  std::string folder;
};

class DataServiceOnline : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeTestFolder("dataservice") + "/service.db";
    ASSERT_EQ(store_.Open(db_), kStoreOk);
    ASSERT_EQ(store_.Add("alice", "secret1", "2715550001", "Alice"), kStoreOk);
    ASSERT_EQ(store_.Add("bob", "secret2", "2715550002", "Bob"), kStoreOk);
    // The data service reads the same file through its own connection.
    ASSERT_EQ(dataStore_.Open(db_), kStoreOk);
    host_ = std::make_unique<DataServiceHost>(dataStore_);
    ASSERT_EQ(host_->Start(LoopbackEndpoint(0)), 0);
    ServiceOptions options;
    options.dataServiceEndpoint = host_->localEndpoint();
    server_ = std::make_unique<UdpServer>(store_, options);
    ASSERT_EQ(server_->Start(LoopbackEndpoint(0)), 0);
    servers_ = "127.0.0.1:" + std::to_string(EndpointPort(server_->localEndpoint()));
    alice_ = LogOn("alice", "secret1");
    bob_ = LogOn("bob", "secret2");
  }
  void TearDown() override {
    if (server_) server_->Stop();
    if (host_) host_->Stop();
  }

  // The first logon gives the account its session key.
  Account LogOn(const char* user, const char* password) {
    LogonRequest request;
    request.servers = servers_;
    request.userName = user;
    request.password = password;
    for (int i = 0; i < kAesBlock; ++i) request.localKey[i] = static_cast<uint8_t>(0x40 + i);
    FirstLogon logon;
    const LogonOutcome outcome = logon.Run(request);
    Account account;
    EXPECT_EQ(outcome.result, LOGON_ACCEPTED);
    account.number = outcome.ownNumber;
    EXPECT_TRUE(SessionKeyFromAuthdata(outcome.authdata, request.localKey, account.key));
    return account;
  }
  // What the service keeps, read through a connection of the test's own.
  std::vector<uint8_t> StoredFile(const std::string& number, SubscriberFile kind) {
    SubscriberStore reader;
    EXPECT_EQ(reader.Open(db_), kStoreOk);
    std::vector<uint8_t> bytes;
    DataServiceStore(reader).GetFile(number, kind, &bytes);
    return bytes;
  }
  int LeaveVoiceMessage(const std::string& number, const StoredVoiceMessage& message) {
    SubscriberStore writer;
    EXPECT_EQ(writer.Open(db_), kStoreOk);
    return DataServiceStore(writer).AddVoiceMessage(number, message);
  }
  int StoredVoiceMessages(const std::string& number) {
    SubscriberStore reader;
    EXPECT_EQ(reader.Open(db_), kStoreOk);
    std::vector<StoredVoiceMessage> left;
    return DataServiceStore(reader).VoiceMessages(number, &left);
  }

  std::string db_;
  SubscriberStore store_, dataStore_;
  std::unique_ptr<DataServiceHost> host_;
  std::unique_ptr<UdpServer> server_;
  std::string servers_;
  Account alice_, bob_;
};

TEST_F(DataServiceOnline, AVoiceMessageLeftWhileOfflineArrivesWhenGoingOnline) {
  // What the answering side of the service does for an offline subscriber.
  StoredVoiceMessage message;
  message.time = 1800000000;
  message.callingNumber = "2715550002";
  message.callingName = "Bob";
  message.wav = Bytes(70000, 3);  // more than two pieces
  ASSERT_EQ(LeaveVoiceMessage(alice_.number, message), kStoreOk);

  Client alice(servers_, alice_, "alice");
  ASSERT_TRUE(alice.GoOnline());
  ASSERT_TRUE(alice.events.WaitFor(EV_VOICEMESSAGE, 10000));
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone.dataService().threadRunning(); }));
  const std::vector<fs::path> files = alice.VoiceMessages();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].filename().string().find("2715550002.wav"), std::string::npos) << files[0];
  EXPECT_EQ(ReadFile(files[0].string()), message.wav);

  EXPECT_EQ(StoredVoiceMessages(alice_.number), 0) << "fetched once";
}

TEST_F(DataServiceOnline, GreetingAndAddressBookGoUpAndTheCopyComesBack) {
  Client alice(servers_, alice_, "alice");
  ASSERT_TRUE(alice.GoOnline());

  const std::vector<uint8_t> greeting = Bytes(50000, 11);
  WriteFile(alice.folder + "/Greeting.wav", greeting);
  alice.phone.settings.amMsg = alice.folder + "/Greeting.wav";
  ASSERT_EQ(alice.phone.dataService().UploadGreetingIfChanged(), 0);
  ASSERT_TRUE(WaitUntil([&] { return StoredFile(alice_.number, SubscriberFile::kGreeting) == greeting; }));

  const std::vector<uint8_t> book = Bytes(40000, 5);
  WriteFile(alice.folder + "/PAB.db", book);
  ASSERT_EQ(alice.phone.dataService().SyncAddressBook(true), 0);
  // Nothing answers the last byte of an upload: the service stores it soon after.
  ASSERT_TRUE(WaitUntil([&] { return StoredFile(alice_.number, SubscriberFile::kAddressBook) == book; }));
  ASSERT_EQ(alice.phone.dataService().SyncAddressBook(false), 0);
  EXPECT_EQ(ReadFile(alice.folder + "/PAB.fetched"), book);
}

TEST_F(DataServiceOnline, NoSubscriberReachesAnothersFiles) {
  Client alice(servers_, alice_, "alice");
  ASSERT_TRUE(alice.GoOnline());
  const std::vector<uint8_t> aliceBook = Bytes(1000, 1);
  WriteFile(alice.folder + "/PAB.db", aliceBook);
  ASSERT_EQ(alice.phone.dataService().SyncAddressBook(true), 0);

  // Bob, logged on as himself, keeps his own copy and gets only it back.
  Client bob(servers_, bob_, "bob");
  ASSERT_TRUE(bob.GoOnline());
  EXPECT_EQ(bob.phone.dataService().SyncAddressBook(false), -1) << "bob has no copy yet";
  const std::vector<uint8_t> bobBook = Bytes(500, 9);
  WriteFile(bob.folder + "/PAB.db", bobBook);
  ASSERT_EQ(bob.phone.dataService().SyncAddressBook(true), 0);
  ASSERT_EQ(bob.phone.dataService().SyncAddressBook(false), 0);
  EXPECT_EQ(ReadFile(bob.folder + "/PAB.fetched"), bobBook);

  // Bob claiming alice's number cannot answer her challenge: he neither
  // fetches nor overwrites her copy.
  Account impostor = bob_;
  impostor.number = alice_.number;
  Client mallory(servers_, impostor, "mallory");
  mallory.phone.SetServerEndpoint(server_->localEndpoint());
  mallory.phone.dataService().SetServiceEndpoint(host_->localEndpoint());
  EXPECT_EQ(mallory.phone.dataService().SyncAddressBook(false), -1);
  EXPECT_FALSE(fs::exists(mallory.folder + "/PAB.fetched"));
  WriteFile(mallory.folder + "/PAB.db", Bytes(700, 42));
  EXPECT_EQ(mallory.phone.dataService().SyncAddressBook(true), -1);

  ASSERT_EQ(alice.phone.dataService().SyncAddressBook(false), 0);
  EXPECT_EQ(ReadFile(alice.folder + "/PAB.fetched"), aliceBook);
}

}  // namespace
