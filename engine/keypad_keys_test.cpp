// Keypad keys sent into calls between real engines: every key arrives once
// and in order even when a tenth of the keys and acknowledgements are lost,
// only active calls get them, and only keypad keys are sent.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "engine/lines_test_util.h"
#include "engine/udp_relay_test_util.h"

namespace {

using namespace lines_test;

// The keys a line received, in arrival order.
struct KeyLog {
  // Events arrive on the engine's thread, so keys are appended under the same lock that Keys()
  // takes.
  std::function<void(const EngineEvent&)> Listener() {
    return [this](const EngineEvent& e) {
      if (e.code != EV_KEYPADKEY) return;
      std::lock_guard<std::mutex> lock(mutex);
      keys += e.text;
    };
  }
  std::string Keys() {
    std::lock_guard<std::mutex> lock(mutex);
    return keys;
  }
  std::mutex mutex;
  std::string keys;
};

struct Keypad : ::testing::Test {
  TempDir dir;
};

TEST(KeypadKey, OnlyDigitsStarAndHashAreKeys) {
  const struct {
    char key;
    bool isKey;
  } cases[] = {{'0', true}, {'9', true}, {'*', true}, {'#', true}, {'A', false}, {'p', false}, {' ', false},
               {'\0', false}, {'+', false}};
  for (const auto& c : cases) EXPECT_EQ(IsKeypadKey(c.key), c.isKey) << static_cast<int>(c.key);
}

TEST_F(Keypad, KeysArriveOnceAndInOrderUnderLoss) {
  KeyLog heard;
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600, heard.Listener());
  LossyRelay::Faults faults;
  faults.drop = 0.10;
  faults.duplicate = 0.10;
  // The relay forwards to bob's port, and alice dials the relay's port, so every key and
  // acknowledgement passes through it.
  LossyRelay relay(bob.phone().port(), 20261216, faults);
  // Only MSG_DTMF and MSG_ACK are dropped or duplicated, so call setup passes unharmed.
  relay.SetScope([](bool, const std::vector<uint8_t>& bytes) { return bytes[0] == MSG_DTMF || bytes[0] == MSG_ACK; });
  const int started = alice.client.events.Count(EV_CALLSTARTED);
  ASSERT_EQ(alice.phone().calls().StartCall("ipaddr:127.0.0.1:" + std::to_string(relay.port()), "", BEARER_VOICE,
                                            "", 0, 0),
            0);
  ASSERT_TRUE(alice.client.events.WaitFor(EV_CALLSTARTED, started + 1, 15000));

  // Twenty-five keys with repeated digits, so a lost, doubled or reordered key changes the
  // received text.
  const std::string typed = "0123456789*#9876543210#*5";
  for (char key : typed) ASSERT_EQ(alice.phone().keypad().SendDtmf(key), 0) << key;
  EXPECT_TRUE(WaitUntil([&] { return heard.Keys().size() >= typed.size(); }, 30000));
  EXPECT_TRUE(WaitUntil([&] { return alice.phone().keypad().queuedKeys() == 0 && !alice.phone().reliableSend().busy(); },
                        10000));
  // Waiting after the sender is idle lets late duplicates show up as extra keys.
  SleepMs(600);  // late repeats would show up now
  EXPECT_EQ(heard.Keys(), typed);
  // Both counters above zero show that the faults really hit the exchange.
  EXPECT_GT(relay.dropped(), 0);
  EXPECT_GT(relay.duplicated(), 0);
}

TEST_F(Keypad, KeysGoToTheActiveCallOnlyNeverToAHeldParty) {
  KeyLog bobHeard, carolHeard;
  Line alice(dir, "alice", "1000001", 1000), bob(dir, "bob", "1000002", 600, bobHeard.Listener()),
      carol(dir, "carol", "1000003", 800, carolHeard.Listener());
  EXPECT_EQ(alice.phone().keypad().SendDtmf('1'), -1);  // no call
  ASSERT_NE(alice.Call(bob), 0u);
  // Bob is held before carol is called, so only carol's call takes keys.
  ASSERT_EQ(alice.hold().SetHold(kAllCalls, kHoldFlag), 0);
  ASSERT_NE(alice.Call(carol), 0u);
  // 'A' is refused even with an active call.
  EXPECT_EQ(alice.phone().keypad().SendDtmf('A'), -1);
  for (char key : std::string("12#")) ASSERT_EQ(alice.phone().keypad().SendDtmf(key), 0);
  EXPECT_TRUE(WaitUntil([&] { return carolHeard.Keys() == "12#"; }));

  // The swap waits until the last key's delivery has ended.
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  ASSERT_EQ(alice.hold().SwapCalls(), 0);
  // After the swap bob's call is active again; typing waits until its hold state is 0.
  ASSERT_TRUE(WaitUntil([&] { return alice.HoldStateWith(bob) == 0; }));
  ASSERT_EQ(alice.phone().keypad().SendDtmf('7'), 0);
  EXPECT_TRUE(WaitUntil([&] { return bobHeard.Keys() == "7"; }));

  // With every call held, no call takes keys.
  ASSERT_TRUE(WaitUntil([&] { return !alice.phone().reliableSend().busy(); }));
  ASSERT_EQ(alice.hold().SetHold(kAllCalls, kHoldFlag), 0);
  // With both calls held the key is refused at once, and the pause shows that nothing arrives
  // late.
  EXPECT_EQ(alice.phone().keypad().SendDtmf('8'), -1);
  SleepMs(300);
  EXPECT_EQ(bobHeard.Keys(), "7");
  EXPECT_EQ(carolHeard.Keys(), "12#");
}

}  // namespace
