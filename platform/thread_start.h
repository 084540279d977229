#pragma once
// Starting the program's own threads. Each gets an alternate signal stack
// for as long as it runs: a thread that overflows its stack faults with no
// room left to handle the fault on, so without one the crash report never
// runs and the program dies silently. The crash report's handlers run on
// this stack (they are installed with SA_ONSTACK).

#include <signal.h>

#include <functional>
#include <thread>
#include <utility>

// Gives the calling thread an alternate signal stack of its own (with a
// guard page below it) until the object goes; the thread's earlier one, if
// it had one, is put back then. Create it at the top of a thread's body.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  // False when no stack could be mapped or installed (the thread runs on
  // without one).
  bool Installed() const { return mapping_ != nullptr; }

 private:
  void* mapping_ = nullptr;
  stack_t previous_{};
};

// std::thread with the same arguments, whose body runs with a
// ThreadSignalStack. Every thread the program starts is started with it.
template <typename Function, typename... Arguments>
std::thread StartThread(Function&& function, Arguments&&... arguments) {
  return std::thread(
      [](auto body, auto... values) {
        const ThreadSignalStack signalStack;
        std::invoke(std::move(body), std::move(values)...);
      },
      std::forward<Function>(function), std::forward<Arguments>(arguments)...);
}
