/*
 * Checks that StartThread gives each thread an alternate signal stack, that ThreadSignalStack puts
 * back what the thread had before (none, or an earlier stack), and that StartThread forwards
 * arguments, move-only ones included, as std::thread does.
 */
#include "platform/thread_start.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

namespace {

stack_t CurrentSignalStack() {
  stack_t current{};
  // A null first argument only reads the current setting and changes nothing.
  sigaltstack(nullptr, &current);
  return current;
}

bool HasSignalStack() { return (CurrentSignalStack().ss_flags & SS_DISABLE) == 0; }

TEST(ThreadSignalStack, StartedThreadsHaveOneAndGiveItBack) {
  bool plainThreadHasOne = true;
  std::thread([&] { plainThreadHasOne = HasSignalStack(); }).join();
#if !defined(__SANITIZE_ADDRESS__)
  // The address checker gives every thread one of its own.
  EXPECT_FALSE(plainThreadHasOne) << "the case the helper is for";
#endif

  bool started = false, afterwards = true;
  size_t size = 0;
  StartThread([&] {
    started = HasSignalStack();
    size = CurrentSignalStack().ss_size;
  }).join();
  EXPECT_TRUE(started);
  EXPECT_GE(size, 64u * 1024) << "room for the crash report";

  std::thread([&] {
    { const ThreadSignalStack stack; }
    afterwards = HasSignalStack();
  }).join();
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_FALSE(afterwards) << "a thread that had none gets none back";
#endif
}

TEST(ThreadSignalStack, NestedStacksPutTheEarlierOneBack) {
  StartThread([] {
    const void* outer = CurrentSignalStack().ss_sp;
    {
      const ThreadSignalStack inner;
      ASSERT_TRUE(inner.Installed());
      EXPECT_NE(CurrentSignalStack().ss_sp, outer);
    }
    EXPECT_EQ(CurrentSignalStack().ss_sp, outer);
    EXPECT_TRUE(HasSignalStack());
  }).join();
}

TEST(ThreadSignalStack, ArgumentsArePassedAsStdThreadPassesThem) {
  struct Counter {
    int total = 0;
    void Add(std::unique_ptr<int> value, const std::string& text) { total += *value + static_cast<int>(text.size()); }
  } counter;
  // The unique_ptr is move-only, so this compiles only if each argument is moved through; 40 plus
  // the length 2 of "ab" gives 42.
  StartThread(&Counter::Add, &counter, std::make_unique<int>(40), std::string("ab")).join();
  EXPECT_EQ(counter.total, 42);
}

}  // namespace
