/*
 * Tests the instance channel end to end over real Unix sockets, and tests the frame format on its
 * own. Each fixture test points XDG_RUNTIME_DIR at a fresh folder and restores it afterwards, so
 * the server's lock and socket are created there. A sender waits for an acknowledgement that only
 * ReadPending produces, so senders run on std::async threads while Collect polls the server on the
 * test thread. The frame tests need no sockets; they cover round trips, every prefix, malformed
 * headers and the uid rule.
 */
#include "app/shell/instance_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "platform/test_folder_test_util.h"

namespace {

// Every test gets its own runtime folder, so tests neither see each other's
// instance nor a Korvo the developer is running.
class InstanceChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    // Whether the variable was set is saved along with its value, so TearDown can unset it instead
    // of leaving an empty value.
    const char* old = getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) savedRuntime_ = old;
    hadRuntime_ = old != nullptr;
    // Listen succeeds only if this folder passes the private-folder check.
    runtime_ = MakeTestFolder("instance");
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_) {
      setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  std::string SocketPath() const { return runtime_ + "/korvo-instance.sock"; }

  // A socket bound at the instance path; listening or not.
  int BindRawSocket(bool listening) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, SocketPath().c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Without listen the file exists but connects are refused, which is what an instance that
    // ended without cleaning up leaves behind.
    if (listening) {
      EXPECT_EQ(listen(fd, 4), 0);
    }
    return fd;
  }

  // Serves the server until `count` hand-overs arrived (or 10 s passed).
  static std::vector<HandOver> Collect(InstanceServer* server, size_t count) {
    std::vector<HandOver> all;
    // 100 rounds of 100 ms polls cap the wait at about 10 s; a round whose poll times out still
    // counts.
    for (int round = 0; round < 100 && all.size() < count; ++round) {
      pollfd entry{server->FileDescriptor(), POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) continue;
      for (HandOver& h : server->ReadPending()) all.push_back(std::move(h));
    }
    return all;
  }

  std::string runtime_;
  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(InstanceChannelTest, HandOverIsDeliveredAndAcknowledged) {
  InstanceServer server;
  ASSERT_EQ(server.Listen(), 0) << server.error();
  const HandOver sent[] = {
      {HandOverKind::Number, "12345"},
      {HandOverKind::File, "/home/ann/min/report with blanks.pdf"},
      {HandOverKind::Command, ""},
      {HandOverKind::Command, kHandOverClose},
  };
  for (const HandOver& handOver : sent) {
    // The sender blocks until the ack, which only ReadPending on this thread sends, so it needs
    // its own thread.
    auto sender = std::async(std::launch::async, [&] { return SendToRunningInstance(handOver); });
    // Collect stops at one hand-over, so each send is checked on its own.
    const std::vector<HandOver> got = Collect(&server, 1);
    EXPECT_EQ(sender.get(), 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, handOver.kind);
    EXPECT_EQ(got[0].payload, handOver.payload);
  }
}

TEST_F(InstanceChannelTest, SecondInstanceIsDetected) {
  InstanceServer first;
  ASSERT_EQ(first.Listen(), 0);
  InstanceServer second;
  EXPECT_EQ(second.Listen(), kInstanceAlreadyRunning);
  // The refused server keeps no descriptor: TakeLock closed its lock file and nothing was bound.
  EXPECT_EQ(second.FileDescriptor(), -1);
  // Once the first has gone, the next start takes over.
  first.Close();
  // Close unlinked the socket file because its device and inode were still the ones it had bound.
  EXPECT_EQ(access(SocketPath().c_str(), F_OK), -1);
  // The same object may call Listen again after kInstanceAlreadyRunning.
  EXPECT_EQ(second.Listen(), 0);
}

TEST_F(InstanceChannelTest, LiveSocketWithoutTheLockStillCountsAsRunning) {
  // Someone removed the lock file under a running instance.
  const int fd = BindRawSocket(true);
  InstanceServer server;
  // No lock is held, so TakeLock succeeds; the answering connect in BindSocket is what reports the
  // instance.
  EXPECT_EQ(server.Listen(), kInstanceAlreadyRunning);
  close(fd);
}

TEST_F(InstanceChannelTest, StaleSocketOfACrashedInstanceIsReplaced) {
  close(BindRawSocket(false));  // the file stays, nobody listens
  // The left-over file gives ECONNREFUSED, which the sender reports as no instance rather than as
  // a failure.
  EXPECT_EQ(SendToRunningInstance({HandOverKind::Number, "1"}), kHandOverNoInstance);
  InstanceServer server;
  // Listen unlinks the unanswered socket file and binds a new one.
  ASSERT_EQ(server.Listen(), 0) << server.error();
  auto sender = std::async(std::launch::async, [] { return SendToRunningInstance({HandOverKind::Number, "2"}); });
  EXPECT_EQ(Collect(&server, 1).size(), 1u);
  EXPECT_EQ(sender.get(), 0);
}

TEST_F(InstanceChannelTest, OtherFilesAtTheSocketPathAreLeftAlone) {
  FILE* file = fopen(SocketPath().c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  InstanceServer server;
  EXPECT_EQ(server.Listen(), kInstanceSocketFailure);
  EXPECT_NE(server.error().find("not a socket"), std::string::npos) << server.error();
  // The regular file is still there afterwards.
  EXPECT_EQ(access(SocketPath().c_str(), F_OK), 0);
}

TEST_F(InstanceChannelTest, InstallationsWithTheirOwnSettingsAreSeparateInstances) {
  InstanceServer standard;
  ASSERT_EQ(standard.Listen(), 0);
  InstanceServer other("Test");
  ASSERT_EQ(other.Listen(), 0) << other.error();
  // The channel name is part of the file names, so "Test" gets its own socket and lock, separate
  // from the default server's.
  EXPECT_EQ(InstanceSocketPath("Test"), runtime_ + "/Test-instance.sock");
  auto sender = std::async(std::launch::async, [] {
    return SendToRunningInstance({HandOverKind::Number, "7"}, kHandOverTimeoutMs, "Test");
  });
  const std::vector<HandOver> got = Collect(&other, 1);
  EXPECT_EQ(sender.get(), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, "7");
  // The default server got nothing: no one connected to its socket.
  EXPECT_TRUE(standard.ReadPending().empty());

  // Each name fails IsChannelName (empty, a slash, "..", a space, a dot), so both Listen and the
  // send fail before any file is touched.
  for (const char* name : {"", "../x", "a/b", "a b", "x.sock"}) {
    InstanceServer refused(name);
    EXPECT_EQ(refused.Listen(), kInstanceSocketFailure) << name;
    EXPECT_EQ(SendToRunningInstance({HandOverKind::Number, "1"}, 100, name), kHandOverFailed) << name;
  }
}

TEST_F(InstanceChannelTest, NoInstanceRunning) {
  EXPECT_EQ(SendToRunningInstance({HandOverKind::Number, "12345"}), kHandOverNoInstance);
}

TEST_F(InstanceChannelTest, AnInstanceThatDoesNotAnswerTimesOut) {
  InstanceServer server;
  ASSERT_EQ(server.Listen(), 0);
  // The server never reads: the sender gives up instead of hanging.
  EXPECT_EQ(SendToRunningInstance({HandOverKind::Number, "12345"}, 200), kHandOverFailed);
}

TEST_F(InstanceChannelTest, MalformedFramesAreRefusedAndDropped) {
  InstanceServer server;
  ASSERT_EQ(server.Listen(), 0);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, SocketPath().c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const char garbage[] = "GET / HTTP/1.0\r\n\r\n";
  // The 18 bytes start with "GET", which fails the magic check on the first bytes, so the server
  // refuses without waiting for more.
  ASSERT_EQ(send(fd, garbage, sizeof(garbage) - 1, 0), static_cast<ssize_t>(sizeof(garbage) - 1));
  // The bytes are already queued, so a single ReadPending accepts, refuses and closes without
  // waiting.
  EXPECT_TRUE(server.ReadPending().empty());
  uint8_t ack[kHandOverAckBytes] = {};
  // MSG_WAITALL reads the whole four-byte ack, which the server sent before closing.
  ASSERT_EQ(recv(fd, ack, sizeof(ack), MSG_WAITALL), static_cast<ssize_t>(sizeof(ack)));
  EXPECT_EQ(DecodeHandOverAck(ack), kHandOverRefused);
  close(fd);
}

TEST_F(InstanceChannelTest, ARuntimeFolderOthersCanEnterIsNotUsed) {
  // A 0755 runtime folder fails the 077 mask, so the /tmp fallback is chosen, or an empty path
  // when that folder is not private either.
  ASSERT_EQ(chmod(runtime_.c_str(), 0755), 0);
  const std::string folder = InstanceChannelFolder();
  EXPECT_NE(folder, runtime_);
  if (!folder.empty()) {
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
  }
  chmod(runtime_.c_str(), 0700);
}

TEST(HandOverFrameTest, FramesSurviveTheRoundTrip) {
  const HandOver cases[] = {
      {HandOverKind::File, "/tmp/a b.txt"},
      {HandOverKind::Number, "+49-30-1"},
      {HandOverKind::Command, ""},
      {HandOverKind::File, std::string(kMaxHandOverPayload, 'x')},
  };
  for (const HandOver& handOver : cases) {
    const std::vector<uint8_t> frame = EncodeHandOverFrame(handOver);
    ASSERT_EQ(frame.size(), kHandOverHeaderBytes + handOver.payload.size());
    // Every shorter prefix asks for more; the whole frame is complete.
    for (size_t size = 0; size < frame.size(); size += 1 + size / 8) {
      HandOver partial;
      size_t consumed = 0;
      EXPECT_EQ(ParseHandOverFrame(frame.data(), size, &partial, &consumed), kHandOverNeedMore) << size;
    }
    HandOver got;
    size_t consumed = 0;
    ASSERT_EQ(ParseHandOverFrame(frame.data(), frame.size(), &got, &consumed), kHandOverComplete);
    EXPECT_EQ(consumed, frame.size());
    EXPECT_EQ(got.kind, handOver.kind);
    EXPECT_EQ(got.payload, handOver.payload);
  }
}

TEST(HandOverFrameTest, MalformedFramesAreRefused) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // "KvX" is refused on its third byte although the header is incomplete; 0x1001 is 4097, one past
  // kMaxHandOverPayload; the zero byte is refused before the third payload byte arrives.
  const Case cases[] = {
      {"wrong magic", {'K', 'v', 'X'}},
      {"unknown kind 3", {'K', 'v', 'H', '1', 0, 0, 0, 3, 0, 0, 0, 0}},
      {"kind 0", {'K', 'v', 'H', '1', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"length past the bound", {'K', 'v', 'H', '1', 0, 0, 0, 1, 0, 0, 0x10, 0x01}},
      {"huge length", {'K', 'v', 'H', '1', 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"zero byte in the payload", {'K', 'v', 'H', '1', 0, 0, 0, 2, 0, 0, 0, 3, '1', 0}},
  };
  for (const Case& c : cases) {
    HandOver out;
    size_t consumed = 0;
    EXPECT_EQ(ParseHandOverFrame(c.bytes.data(), c.bytes.size(), &out, &consumed), kHandOverMalformed) << c.name;
  }
  // Encoding refuses the same kinds of input: 4097 bytes, an embedded zero, and kind 7.
  EXPECT_TRUE(EncodeHandOverFrame({HandOverKind::File, std::string(kMaxHandOverPayload + 1, 'x')}).empty());
  EXPECT_TRUE(EncodeHandOverFrame({HandOverKind::Number, std::string("1\0002", 3)}).empty());
  EXPECT_TRUE(EncodeHandOverFrame({static_cast<HandOverKind>(7), "x"}).empty());
}

TEST(HandOverFrameTest, OnlyTheSameUserMayHandOver) {
  struct Case {
    uid_t peer;
    uid_t own;
    bool allowed;
  };
  // uid 0 gets no exception in either direction; only equal uids pass.
  const Case cases[] = {{1000, 1000, true}, {0, 1000, false}, {1001, 1000, false}, {1000, 0, false}, {0, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(HandOverPeerAllowed(c.peer, c.own), c.allowed) << c.peer << " " << c.own;
}

}  // namespace
