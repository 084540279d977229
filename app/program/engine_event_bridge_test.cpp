// The bridge from engine threads to the window thread: order, answers, and
// that closing it frees every engine thread that waits for an answer.

#include "app/program/engine_event_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(EngineEventBridgeTest, PostedEventsArriveInOrderOnTheWindowThread) {
  EngineEventBridge bridge;
  std::vector<int> seen;
  bool onWindowThread = true;
  const auto windowThread = std::this_thread::get_id();
  bridge.SetHandler([&](const EngineEvent& e) {
    seen.push_back(e.code);
    onWindowThread = onWindowThread && std::this_thread::get_id() == windowThread;
    return 0;
  });
  std::thread engine([&] {
    for (int code = 1; code <= 20; ++code) bridge.Post(code, 0);
  });
  engine.join();
  QCoreApplication::processEvents();
  ASSERT_EQ(seen.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(seen[i], i + 1);
  EXPECT_TRUE(onWindowThread);
}

TEST(EngineEventBridgeTest, SentEventGetsTheWindowsAnswer) {
  EngineEventBridge bridge;
  bridge.SetHandler([](const EngineEvent& e) { return e.code == 67 ? intptr_t{-1} : intptr_t{7}; });
  std::atomic<intptr_t> answer{0};
  std::atomic<bool> done{false};
  std::thread engine([&] {
    answer = bridge.Send(67, 0);
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) QTest::qWait(10);
  engine.join();
  EXPECT_EQ(answer.load(), -1);
  // From the window thread itself the answer comes at once.
  EXPECT_EQ(bridge.Send(5, 0), 7);
}

TEST(EngineEventBridgeTest, CloseAnswersAWaitingSenderAtOnce) {
  EngineEventBridge bridge;
  bridge.SetAnswerTimeout(60000);
  bridge.SetHandler([](const EngineEvent&) { return intptr_t{1}; });
  std::atomic<intptr_t> answer{99};
  std::thread engine([&] { answer = bridge.Send(2, 0); });
  // The window thread never turns its loop (it is taking the engine apart).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  bridge.Close();
  engine.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(answer.load(), 0);
  // Nothing reaches the window after closing.
  int handled = 0;
  bridge.SetHandler([&](const EngineEvent&) { return intptr_t{++handled}; });
  bridge.Post(1, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(handled, 0);
}

TEST(EngineEventBridgeTest, UnansweredSendGivesUpAfterItsTimeout) {
  EngineEventBridge bridge;
  bridge.SetAnswerTimeout(100);
  bridge.SetHandler([](const EngineEvent&) { return intptr_t{5}; });
  intptr_t answer = 99;
  std::thread engine([&] { answer = bridge.Send(2, 0); });
  engine.join();  // the loop never runs while it waits
  EXPECT_EQ(answer, 0);
  QCoreApplication::processEvents();  // the late delivery finds nobody waiting
}

}  // namespace
