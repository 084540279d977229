#include "platform/thread_start.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Room for the crash report (a 4 KB line buffer, the unwinder) even in
// instrumented test builds; only the pages touched cost memory.
constexpr size_t kSignalStackBytes = 256 * 1024;

size_t PageBytes() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}

}  // namespace

ThreadSignalStack::ThreadSignalStack() {
  // A mapping of its own rather than heap memory, which the address checker
  // of test builds would take for a heap block being overrun; the guard page
  // turns an overflowing handler into a fault instead of a silent overwrite.
  const size_t guard = PageBytes();
  void* mapping = mmap(nullptr, guard + kSignalStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return;
  mprotect(mapping, guard, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + guard;
  stack.ss_size = kSignalStackBytes;
  if (sigaltstack(&stack, &previous_) != 0) {
    munmap(mapping, guard + kSignalStackBytes);
    return;
  }
  mapping_ = mapping;
}

ThreadSignalStack::~ThreadSignalStack() {
  if (mapping_ == nullptr) return;
  // The stack is switched off before its memory goes. A thread that had none
  // before gets none back (previous_ says disabled).
  if ((previous_.ss_flags & SS_DISABLE) != 0) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  } else {
    sigaltstack(&previous_, nullptr);
  }
  munmap(mapping_, PageBytes() + kSignalStackBytes);
}
