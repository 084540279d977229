// The send/timer thread sleeps until its next deadline instead of waking on
// a fixed beat, and anything that brings a deadline closer wakes it.

#include <gtest/gtest.h>

#include <memory>

#include "engine/engine_test_util.h"
#include "engine/messages.h"
#include "engine/phone.h"
#include "engine/server_session.h"
#include "platform/sync.h"

namespace {

// An engine on the real clock (a test clock keeps the 10 ms beat, since it
// cannot be slept towards), with a silent server that never answers.
struct IdleEngine {
  IdleEngine() {
    phone = std::make_unique<tPhone>(events.sink());
    phone->settings.port = 0;
    ServerSession& s = phone->session();
    s.SetOwnNumber("1000001");
    s.SetServers("127.0.0.1:" + std::to_string(server.port()));
    s.SetAddressSource([] { return std::vector<uint32_t>{0x0A000005}; });
    EXPECT_EQ(phone->OpenSocket(), 1);
  }
  EventRecorder events;
  UdpPeer server;
  std::unique_ptr<tPhone> phone;
};

TEST(PhoneTimerTest, AnIdleEngineSleepsInsteadOfBeating) {
  IdleEngine e;
  SleepMs(100);  // past the first pass
  const uint64_t before = e.phone->periodicRuns();
  SleepMs(1000);
  // Nothing is due in the next minute: the old 10 ms beat made ~100 passes.
  EXPECT_LE(e.phone->periodicRuns() - before, 3u);
}

TEST(PhoneTimerTest, GoingOnlineWakesTheSleepingLoopAndItsRetriesKeepTime) {
  IdleEngine e;
  SleepMs(200);  // the loop is asleep with nothing due for a minute
  e.phone->session().GoOnline();
  // Without the wake-up the registration would wait for the minute to pass.
  auto first = e.server.Receive(5000);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)[0], MSG_REGISTER);
  // Unanswered, it goes again by the quick-retry deadline, not a beat.
  auto again = e.server.Receive(5000);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)[0], MSG_REGISTER);
}

TEST(PhoneTimerTest, ServerSessionReportsItsNextDeadline) {
  ManualTickClock clock(50000);
  EventRecorder events;
  tPhone phone(events.sink(), clock);
  ServerSession& s = phone.session();
  EXPECT_EQ(s.MsUntilDue(clock.Now()), PeriodicTask::kNothingDue);  // not going online
  s.GoOnline();
  EXPECT_EQ(s.MsUntilDue(clock.Now()), 0);  // register now
}

}  // namespace
