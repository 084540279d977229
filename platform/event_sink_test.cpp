/*
 * Tests the two sinks' rules for delivery, answering and shutdown, with a second thread playing
 * the engine wherever a Send must block.
 */
#include "platform/event_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync.h"

namespace {

TEST(QueueEventSinkTest, DeliversPostsInOrderAndAnswersSends) {
  QueueEventSink sink;
  std::atomic<intptr_t> answer{-1};
  sink.Post(5, 1);
  // Runs in its own thread because Send blocks until the consumer answers.
  std::thread engine([&] { answer = sink.Send(67, 2); });

  QueueEventSink::Delivery d;
  ASSERT_TRUE(sink.Next(&d, 1000));
  EXPECT_EQ(d.event().code, 5);
  EXPECT_FALSE(d.event().sent);
  // Reassigning d is harmless here: the delivery it held came from a Post and has no reply.
  ASSERT_TRUE(sink.Next(&d, 1000));
  EXPECT_EQ(d.event().code, 67);
  EXPECT_TRUE(d.event().sent);
  d.Answer(11);
  engine.join();
  EXPECT_EQ(answer, 11);
}

TEST(QueueEventSinkTest, CloseReleasesWaitingSendersWithZero) {
  QueueEventSink sink;
  std::atomic<intptr_t> answer{-1};
  std::thread engine([&] { answer = sink.Send(34, 0); });
  // The sender gets 0 in either case: Close answers a queued Send, and a Send made after Close
  // returns 0 at once.
  SleepMs(50);  // the send is queued by now (if not, it finds the sink closed)
  sink.Close();
  engine.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(sink.Send(34, 0), 0);  // later sends do not block either
  QueueEventSink::Delivery d;
  // The sink is closed and empty, so the predicate holds at once and Next returns false without
  // waiting out the timeout.
  EXPECT_FALSE(sink.Next(&d, 10));
}

TEST(QueueEventSinkTest, UnansweredDeliveryAnswersZero) {
  QueueEventSink sink;
  std::atomic<intptr_t> answer{-1};
  std::thread engine([&] { answer = sink.Send(39, 0); });
  {
    QueueEventSink::Delivery d;
    ASSERT_TRUE(sink.Next(&d, 1000));
  }  // dropped without an answer
  engine.join();
  EXPECT_EQ(answer, 0);
}

TEST(CallbackEventSinkTest, HandlerMayCallBackIntoTheSink) {
  int depth = 0;
  CallbackEventSink* self = nullptr;
  CallbackEventSink sink([&](const EngineEvent& e) -> intptr_t {
    ++depth;
    if (e.code == 1) self->Post(2, 0);
    return e.sent ? 7 : 0;
  });
  self = &sink;
  // The recursive mutex lets the handler's nested Post run on the same thread. A depth of 2 counts
  // the Send and that Post, and 7 comes back because Send marks its event as sent.
  EXPECT_EQ(sink.Send(1, 0), 7);
  EXPECT_EQ(depth, 2);
}

TEST(AutoResetEventTest, ResetsAfterOneWait) {
  AutoResetEvent event;
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

}  // namespace
