// Races of call set-up, each replayed in a fixed order: a SetupObserver
// holds one thread at a named point while the test drives another, so the
// interleaving that used to break is the one that runs, every time.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/call_test_util.h"

namespace {
using namespace call_test;

// Runs an action when a thread first reaches a point.
class OnceAt final : public SetupObserver {
 public:
  OnceAt(SetupPoint point, std::function<void()> action) : point_(point), action_(std::move(action)) {}
  void AtSetupPoint(SetupPoint point) override {
    if (point != point_ || fired_.exchange(true)) return;
    action_();
  }
  bool fired() const { return fired_.load(); }

 private:
  SetupPoint point_;
  std::function<void()> action_;
  std::atomic<bool> fired_{false};
};

// Holds the first thread that reaches a point until the test lets it go.
class Gate final : public SetupObserver {
 public:
  explicit Gate(SetupPoint point) : point_(point) {}
  void AtSetupPoint(SetupPoint point) override {
    if (point != point_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_) return;  // only the first passage is held
    held_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  SetupPoint point_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  bool open_ = false;
};

// Lets no thread past a point until `parties` threads have reached it, so
// all of them have looked at the set-up before any of them acts.
class Barrier final : public SetupObserver {
 public:
  Barrier(SetupPoint point, int parties) : point_(point), parties_(parties) {}
  void AtSetupPoint(SetupPoint point) override {
    if (point != point_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= parties_; });
  }
  int arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_;
  }

 private:
  SetupPoint point_;
  int parties_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
};

std::string DirectAddress(uint16_t port) { return "ipaddr:127.0.0.1:" + std::to_string(port); }

SignalMessage ConnectAck() {
  SignalMessage ack;
  ack.BeginMessage(kUdpMessageCapacity, MSG_CONNECTACK);
  ack.AddByte3(IE_BEARER, BEARER_VOICE, 4, 0);
  return ack;
}

// The user dials while an incoming set-up is being taken in: the outgoing
// set-up keeps its record and the caller is told the callee is busy.
TEST(CallSetupRace, GlareKeepsTheOutgoingSetupAndRefusesTheCallerAsBusy) {
  RawPeer caller, callee;
  std::atomic<int> dialled{1};
  Client* bobPointer = nullptr;
  OnceAt dialNow(SetupPoint::IncomingChecked, [&] { dialled = bobPointer->Call(DirectAddress(callee.port())); });
  Client bob("1000002");
  bobPointer = &bob;
  bob.phone.calls().SetSetupObserver(&dialNow);

  caller.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB));
  std::vector<uint8_t> keep;
  auto reply = caller.Next(MSG_SETUPREPLY, &keep);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(dialNow.fired());
  EXPECT_EQ(dialled.load(), 0);
  EXPECT_EQ(reply->result[0], 0);
  EXPECT_EQ(reply->result[1], CAUSE_SETTINGUP);

  // The dialled set-up goes on, with its own peer.
  ASSERT_TRUE(callee.Next(MSG_SETUP, &keep));
  EXPECT_EQ(bob.phone.calls().state(), SETUP_CALLING);
  EXPECT_TRUE(SameEndpoint(bob.phone.calls().setup().peer, callee.endpoint()));
  EXPECT_EQ(bob.events.Count(EV_INCOMINGSETUP), 0);
  bob.phone.calls().CancelSetup();
  ASSERT_TRUE(callee.Next(MSG_RELEASE, &keep));
  ASSERT_TRUE(bob.WaitState(SETUP_IDLE));
}

// The user cancels just as the callee's acceptance is handled: the cancel
// wins, the call never starts and the callee is released.
TEST(CallSetupRace, CancelLandingDuringTheAcceptanceWins) {
  RawPeer callee;
  std::atomic<int> cancelled{1};
  Client* alicePointer = nullptr;
  OnceAt cancelNow(SetupPoint::ReplyChecked, [&] { cancelled = alicePointer->phone.calls().CancelSetup(); });
  Client alice("1000001");
  alicePointer = &alice;
  alice.phone.calls().SetSetupObserver(&cancelNow);

  ASSERT_EQ(alice.Call(DirectAddress(callee.port())), 0);
  std::vector<uint8_t> keep;
  ASSERT_TRUE(callee.Next(MSG_SETUP, &keep));
  callee.Send(alice.phone.port(), Reply(1, 0));
  auto release = callee.Next(MSG_RELEASE, &keep);
  ASSERT_TRUE(release);
  EXPECT_TRUE(cancelNow.fired());
  EXPECT_EQ(cancelled.load(), 0);
  ASSERT_TRUE(alice.events.WaitFor(EV_SETUPDONE));
  EXPECT_EQ(alice.events.Count(EV_CALLSTARTED), 0);
  EXPECT_EQ(alice.phone.slotCount(), 0);
  EXPECT_FALSE(callee.Next(MSG_CONNECTACK, &keep, nullptr, 300));
}

// The user hangs up just as the callee answers: the call is in its slot
// but the set-up thread has not handed the record back yet. The hang-up
// ends the call; it used to find a set-up "under way", cancel nothing and
// leave the call up.
TEST(CallSetupRace, HangUpRightAfterTheAnswerEndsTheCall) {
  RawPeer callee;
  Gate answeredNotSettled(SetupPoint::SlotAdded);
  Client alice("1000001");
  alice.phone.calls().SetSetupObserver(&answeredNotSettled);

  ASSERT_EQ(alice.Call(DirectAddress(callee.port())), 0);
  std::vector<uint8_t> keep;
  ASSERT_TRUE(callee.Next(MSG_SETUP, &keep));
  callee.Send(alice.phone.port(), Reply(1, 0));
  ASSERT_TRUE(answeredNotSettled.WaitHeld());
  EXPECT_NE(alice.phone.calls().state(), SETUP_IDLE);
  ASSERT_EQ(alice.phone.slotCount(), 1);

  alice.phone.calls().HangUp(nullptr, 0, BEARER_ALL);
  EXPECT_TRUE(callee.Next(MSG_RELEASE, &keep));
  EXPECT_EQ(alice.phone.slotCount(), 0);
  answeredNotSettled.Open();
  ASSERT_TRUE(alice.WaitState(SETUP_IDLE));
  EXPECT_EQ(alice.phone.slotCount(), 0);
}

// Auto-answer 2 with no wait: the receive thread and the no-answer timer
// both look at the ringing set-up before either answers. One answer counts.
TEST(CallSetupRace, DoubleAnswerMakesOneCall) {
  Barrier bothLooked(SetupPoint::Answering, 2);
  Client bob("1000002");
  bob.phone.settings.offlineCallSMS = 0;
  bob.phone.calls().SetSetupObserver(&bothLooked);
  bob.phone.settings.cfnaWait = 0;
  bob.phone.settings.autoanswer = 2;

  RawPeer caller;
  caller.Send(bob.phone.port(), VoiceSetup(4, 1, 0x0DFB));
  std::vector<uint8_t> keep;
  std::optional<ParsedMessage> accepted;
  while ((accepted = caller.Next(MSG_SETUPREPLY, &keep)) && accepted->result[0] != 1) {
  }
  ASSERT_TRUE(accepted);
  EXPECT_GE(bothLooked.arrived(), 2);
  caller.Send(bob.phone.port(), ConnectAck());
  ASSERT_TRUE(bob.events.WaitFor(EV_INCOMINGCONNECTED));
  ASSERT_TRUE(bob.WaitState(SETUP_IDLE));
  EXPECT_EQ(bob.phone.slotCount(), 1);
  EXPECT_EQ(bob.events.Count(EV_CALLSTARTED), 1);
  EXPECT_EQ(bob.events.Count(EV_INCOMINGCONNECTED), 1);
  auto lines = bob.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].flags & kLogHandlingMask, kLogAutoAccepted);
}

// A redial while the failed set-up's thread still reports its end is a new
// call, not "busy".
TEST(CallSetupRace, RedialRightAfterAFailedCallIsNotBusy) {
  Gate failedButNotGone(SetupPoint::OutgoingOver);
  Client alice("2715550001");
  RawPeer server;
  alice.phone.SetServerEndpoint(server.endpoint());
  alice.phone.calls().SetSetupObserver(&failedButNotGone);

  ASSERT_EQ(alice.Call("2715550101"), 0);
  std::vector<uint8_t> keep;
  auto lookup = server.Next(MSG_LOOKUP, &keep);
  ASSERT_TRUE(lookup);
  SignalMessage notFound;
  notFound.BeginMessage(kUdpMessageCapacity, MSG_LOOKUPREPLY);
  notFound.AddByte2(IE_RESULT, 0, CAUSE_INVALIDNUMBER);
  server.Send(alice.phone.port(), notFound);

  ASSERT_TRUE(failedButNotGone.WaitHeld());
  EXPECT_EQ(alice.phone.calls().state(), SETUP_IDLE);
  EXPECT_EQ(alice.Call("2715550102"), 0);
  failedButNotGone.Open();
  auto again = server.Next(MSG_LOOKUP, &keep);
  ASSERT_TRUE(again);
  EXPECT_STREQ(again->texts[TEXT_CALLED], "2715550102");
  ASSERT_TRUE(alice.events.WaitFor(EV_SETUPNOTREACHED));
  alice.phone.calls().CancelSetup();
}

// A call ends while the next one is being connected: the new call's media
// starts on its own slot although the slots moved under it.
TEST(CallSetupRace, MediaStartsOnTheNewCallWhenAnEarlierOneEndsMeanwhile) {
  Client bob("1000002"), carol("1000003");
  for (Client* callee : {&bob, &carol}) {
    callee->phone.settings.cfnaWait = 0;
    callee->phone.settings.autoanswer = 2;
  }
  Client* alicePointer = nullptr;
  uint32_t firstCall = 0;
  OnceAt endTheFirst(SetupPoint::SlotAdded, [&] { alicePointer->phone.ReleaseCall(firstCall, 0, BEARER_ALL); });
  Client alice("1000001");
  alicePointer = &alice;
  alice.phone.settings.offlineCallSMS = 0;

  ASSERT_EQ(alice.Call(bob.Address()), 0);
  ASSERT_TRUE(WaitCount(alice.events, EV_SETUPDONE, 1));
  ASSERT_EQ(alice.phone.slotCount(), 1);
  firstCall = alice.phone.Calls()[0].callId;

  alice.phone.calls().SetSetupObserver(&endTheFirst);
  ASSERT_EQ(alice.Call(carol.Address()), 0);
  ASSERT_TRUE(WaitCount(alice.events, EV_SETUPDONE, 2));
  ASSERT_TRUE(endTheFirst.fired());
  const std::vector<CallSlot> calls = alice.phone.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(SameEndpoint(calls[0].peer, carol.endpoint()));
  EXPECT_TRUE(calls[0].audioActive);
  EXPECT_NE(calls[0].callId, firstCall);
}

// Four callers reach one callee at once, retrying while it is busy with
// another set-up, then all hang up together.
TEST(CallSetupRace, SeveralCallsSetUpAndEndedAtOnce) {
  constexpr int kCallers = 4;
  Client bob("1000002");
  bob.phone.settings.cfnaWait = 0;
  bob.phone.settings.autoanswer = 2;
  std::vector<std::unique_ptr<Client>> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(std::make_unique<Client>(std::to_string(1000010 + i).c_str()));
    callers.back()->phone.settings.offlineCallSMS = 0;
  }

  std::vector<std::thread> dialling;
  std::atomic<int> connected{0};
  for (auto& caller : callers) {
    dialling.emplace_back([&, c = caller.get()] {
      int started = 0;
      for (int tries = 0; tries < 400 && started < 40; ++tries) {
        if (c->Call(bob.Address()) != 0) {  // its own last set-up is still ending
          SleepMs(5);
          continue;
        }
        ++started;
        if (!WaitCount(c->events, EV_SETUPDONE, started)) return;
        if (c->phone.slotCount() == 1) {
          ++connected;
          return;
        }
        SleepMs(10 * started);  // bob was setting up another call
      }
    });
  }
  for (std::thread& t : dialling) t.join();
  ASSERT_EQ(connected.load(), kCallers);
  for (int i = 0; i < 500 && bob.phone.slotCount() < kCallers; ++i) SleepMs(10);
  ASSERT_EQ(bob.phone.slotCount(), kCallers);

  std::vector<std::thread> hangingUp;
  for (auto& caller : callers) {
    hangingUp.emplace_back([c = caller.get()] { c->phone.calls().HangUp(nullptr, 0, BEARER_ALL); });
  }
  for (std::thread& t : hangingUp) t.join();
  ASSERT_TRUE(WaitCount(bob.events, EV_CALLENDED, kCallers));
  for (int i = 0; i < 500 && bob.phone.slotCount() != 0; ++i) SleepMs(10);
  EXPECT_EQ(bob.phone.slotCount(), 0);
  for (auto& caller : callers) EXPECT_EQ(caller->phone.slotCount(), 0);
  // An accept thread notices its confirmation on its next 10 ms step, which
  // on a loaded machine may come after the caller already hung up.
  EXPECT_TRUE(WaitCount(bob.events, EV_INCOMINGCONNECTED, kCallers));
  SleepMs(50);
  EXPECT_EQ(bob.events.Count(EV_INCOMINGCONNECTED), kCallers);
}

// The engine goes away while a set-up runs in each direction: every thread
// it started is gone when the destructor returns, and nothing new starts.
TEST(CallSetupRace, ShutdownDuringSetupJoinsEverything) {
  RawPeer silent, caller;
  auto alice = std::make_unique<Client>("1000001");
  ASSERT_EQ(alice->Call(DirectAddress(silent.port())), 0);
  std::vector<uint8_t> keep;
  ASSERT_TRUE(silent.Next(MSG_SETUP, &keep));

  auto bob = std::make_unique<Client>("1000002");
  caller.Send(bob->phone.port(), VoiceSetup(4, 1, 0x0DFB));
  ASSERT_TRUE(bob->events.WaitFor(EV_INCOMINGSETUP));
  EXPECT_EQ(bob->phone.calls().AnswerSetup(true, 0), 1);  // the accept thread runs
  ASSERT_TRUE(caller.Next(MSG_SETUPREPLY, &keep));

  alice.reset();  // outgoing thread in its send loop; a missed-call notice would follow
  bob.reset();    // accept thread repeating its reply
  // Whatever was queued before has left; nothing comes after the engines.
  while (silent.Receive(100)) {
  }
  EXPECT_FALSE(silent.Receive(300));
}

TEST(CallSetupRace, NoSetupStartsOnceCallControlIsClosed) {
  Client alice("1000001");
  RawPeer callee;
  alice.phone.calls().Close();
  EXPECT_EQ(alice.Call(DirectAddress(callee.port())), kStartCallBusy);
  std::vector<uint8_t> keep;
  EXPECT_FALSE(callee.Next(MSG_SETUP, &keep, nullptr, 300));
  EXPECT_EQ(alice.phone.calls().state(), SETUP_IDLE);
}

}  // namespace
