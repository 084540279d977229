/*
 * Tests SubscriberStore against a real file two folder levels inside a fresh temporary folder, so
 * each test starts empty and Open must create the folders itself. The fixture opens the store in
 * SetUp; tests that inspect the disk close it first, and reopening shows updates persist. Cases
 * cover file and folder modes, that only the password key reaches the file, that quotes and SQL
 * words stay data, duplicate and out-of-range fields, updates of unknown subscribers and refused
 * forwarding modes.
 */
#include "server/subscriber_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class TempDir {
 public:
  // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder, so concurrent runs
  // never share a database.
  TempDir() {
    char pattern[] = "/tmp/korvo-store-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

mode_t ModeOf(const std::string& path) {
  // Zero-initialized, so a path that stat cannot reach reports mode 0 and fails the comparisons.
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both nested levels are missing, so Open must create each; the first test checks their modes.
    path_ = dir_.path() + "/nested/deeper/subscribers.db";
    ASSERT_EQ(store_.Open(path_), kStoreOk);
  }
  TempDir dir_;
  std::string path_;
  SubscriberStore store_;
};

TEST_F(StoreTest, CreatesOwnerOnlyFileAndFolders) {
  EXPECT_EQ(ModeOf(path_), 0600u);
  EXPECT_EQ(ModeOf(dir_.path() + "/nested/deeper"), 0700u);
  EXPECT_EQ(ModeOf(dir_.path() + "/nested"), 0700u);
}

TEST_F(StoreTest, NarrowsAnExistingOpenFile) {
  store_.Close();
  // Widening to 0644 while closed shows Open narrows a file it did not create.
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  ASSERT_EQ(store_.Open(path_), kStoreOk);
  EXPECT_EQ(ModeOf(path_), 0600u);
}

TEST_F(StoreTest, KeepsThePasswordKeyButNeverThePassword) {
  const std::string password = "unusual-password-text";
  ASSERT_EQ(store_.Add("alice", password, "1001", "Alice A"), kStoreOk);
  Subscriber s;
  ASSERT_EQ(store_.FindByUser("alice", &s), kStoreOk);
  uint8_t expected[kAesBlock];
  PasswordKey(password.c_str(), expected);
  EXPECT_EQ(std::memcmp(s.passwordKey, expected, kAesBlock), 0);
  EXPECT_EQ(s.number, "1001");
  EXPECT_EQ(s.displayName, "Alice A");
  EXPECT_FALSE(s.hasSessionKey);
  EXPECT_FALSE(s.blocked);
  EXPECT_EQ(s.forwardingMode, kForwardOff);

  // The raw database file is scanned only after the connection is closed, so the password text
  // must appear in no page.
  store_.Close();
  EXPECT_EQ(FileBytes(path_).find(password), std::string::npos);
}

TEST_F(StoreTest, QuotingHostileTextsAreOnlyData) {
  // Quotes, semicolons and SQL words would change a statement spliced from text; here they must
  // come back unchanged.
  const std::string hostile = "o'brien; DROP TABLE";
  const std::string hostileName = "x\"); DELETE FROM --";
  ASSERT_EQ(store_.Add(hostile, "pw", "1001", hostileName), kStoreOk);
  ASSERT_EQ(store_.Add("bob", "pw", "1002", ""), kStoreOk);
  ASSERT_EQ(store_.SetBlocked(hostile, true), kStoreOk);
  ASSERT_EQ(store_.SetForwarding("1001", kForwardUnconditional, "1' OR '1'='1"), kStoreOk);

  std::vector<Subscriber> all;
  ASSERT_EQ(store_.List(&all), 2);
  Subscriber s;
  ASSERT_EQ(store_.FindByUser(hostile, &s), kStoreOk);
  EXPECT_EQ(s.displayName, hostileName);
  EXPECT_TRUE(s.blocked);
  EXPECT_EQ(s.forwardingNumber, "1' OR '1'='1");
  ASSERT_EQ(store_.FindByUser("bob", &s), kStoreOk);
  EXPECT_FALSE(s.blocked);
  // An always-true SQL condition used as a user name matches nothing, since it is compared only as
  // a string.
  EXPECT_EQ(store_.FindByUser("' OR '1'='1", &s), kStoreNotFound);
}

TEST_F(StoreTest, RefusesTakenNamesAndNumbers) {
  ASSERT_EQ(store_.Add("alice", "pw", "1001", ""), kStoreOk);
  EXPECT_EQ(store_.Add("alice", "pw", "1002", ""), kStoreDuplicate);
  EXPECT_EQ(store_.Add("bob", "pw", "1001", ""), kStoreDuplicate);
}

TEST_F(StoreTest, RefusesFieldsBeyondWhatTheWireCarries) {
  struct Case {
    const char* user;
    const char* password;
    const char* number;
    const char* display;
  };
  // Each case breaks one rule, so kStoreInvalid cannot come from another field; the 17-digit
  // number exceeds the 15 of kMaxNumber.
  const Case cases[] = {
      {"", "pw", "1001", ""},                       // no user name
      {"a-name-of-21-chars-xx", "pw", "1001", ""},  // IE_NAME keeps 20
      {"alice", "", "1001", ""},                    // no password
      {"alice", "pw", "", ""},                      // no number
      {"alice", "pw", "12345678901234567", ""},     // IE_USER keeps 15
      {"alice", "pw", "10-01", ""},                 // numbers are digits
      {"alice", "pw", "1001", "display-name-21-chars"},  // IE_ALIAS keeps 20
      {"ali\nce", "pw", "1001", ""},                // control bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_.Add(c.user, c.password, c.number, c.display), kStoreInvalid) << c.user << "/" << c.number;
  }
  std::vector<Subscriber> all;
  EXPECT_EQ(store_.List(&all), 0);
}

TEST_F(StoreTest, UpdatesReachOnlyTheNamedSubscriberAndPersist) {
  ASSERT_EQ(store_.Add("alice", "pw", "1001", ""), kStoreOk);
  ASSERT_EQ(store_.Add("bob", "pw", "1002", ""), kStoreOk);
  // Distinct byte values, so a swapped or truncated key fails the memcmp below.
  const uint8_t key[kAesBlock] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(store_.SetSessionKey("1001", key), kStoreOk);
  ASSERT_EQ(store_.SetPresence("1001", 1, 1700000000), kStoreOk);
  ASSERT_EQ(store_.SetForwarding("1001", kForwardOffline, "555"), kStoreOk);

  store_.Close();
  // Reopening the same path shows the updates reached the file, not only the connection.
  ASSERT_EQ(store_.Open(path_), kStoreOk);
  Subscriber s;
  ASSERT_EQ(store_.FindByNumber("1001", &s), kStoreOk);
  EXPECT_TRUE(s.hasSessionKey);
  EXPECT_EQ(std::memcmp(s.sessionKey, key, kAesBlock), 0);
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(s.lastSeen, 1700000000);
  EXPECT_EQ(s.forwardingMode, kForwardOffline);
  EXPECT_EQ(s.forwardingNumber, "555");
  // bob's row shows updates keyed on 1001 left other subscribers at their defaults.
  ASSERT_EQ(store_.FindByNumber("1002", &s), kStoreOk);
  EXPECT_FALSE(s.hasSessionKey);
  EXPECT_EQ(s.lastSeen, 0);
}

TEST_F(StoreTest, UpdatesOfUnknownSubscribersSayNotFound) {
  const uint8_t key[kAesBlock] = {};
  // No subscriber exists, so each update matches zero rows and UpdateResult gives kStoreNotFound.
  EXPECT_EQ(store_.SetBlocked("nobody", true), kStoreNotFound);
  EXPECT_EQ(store_.SetSessionKey("9999", key), kStoreNotFound);
  EXPECT_EQ(store_.SetPresence("9999", 0, 1), kStoreNotFound);
  EXPECT_EQ(store_.SetForwarding("9999", kForwardOff, ""), kStoreNotFound);
  Subscriber s;
  EXPECT_EQ(store_.FindByNumber("9999", &s), kStoreNotFound);
}

TEST_F(StoreTest, ForwardingModesOutsideTheProtocolAreRefused) {
  ASSERT_EQ(store_.Add("alice", "pw", "1001", ""), kStoreOk);
  // kForwardAsk is defined yet below the accepted 1 to 3 range; the tab fails the control-byte
  // check on the target.
  EXPECT_EQ(store_.SetForwarding("1001", kForwardAsk, ""), kStoreInvalid);
  EXPECT_EQ(store_.SetForwarding("1001", 4, "555"), kStoreInvalid);
  EXPECT_EQ(store_.SetForwarding("1001", kForwardUnconditional, "5\t5"), kStoreInvalid);
}

TEST(StoreOpen, FailsOnAnUnusablePath) {
  SubscriberStore store;
  EXPECT_EQ(store.Open(""), kStoreError);
  // Creating a folder under /proc fails, so PrepareFile refuses before SQLite is called.
  EXPECT_EQ(store.Open("/proc/no-such-folder/subscribers.db"), kStoreError);
  EXPECT_FALSE(store.isOpen());
  // Validation passes here, so the closed connection is what yields kStoreError.
  EXPECT_EQ(store.Add("alice", "pw", "1001", ""), kStoreError);
}

}  // namespace
