#pragma once
// Counts the heap allocations the current thread makes while counting is
// on, by replacing the program's global operator new. Include it in exactly
// one file of a test or benchmark program, never in a library.

#include <cstdlib>
#include <new>

#if defined(__GNUC__) && !defined(__clang__)
// The replacement operator delete frees what the replacement new took from
// malloc, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace heap_counter {
inline thread_local bool counting = false;
inline thread_local long allocations = 0;
}  // namespace heap_counter

// Every form that pairs with the replaced delete is replaced too: the
// library's own nothrow new (std::stable_sort's buffer uses it) would
// otherwise hand memory from another allocator to this free.
inline void* CountedAllocation(std::size_t size) noexcept {
  if (heap_counter::counting) ++heap_counter::allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
  if (void* p = CountedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace heap_counter {
// Counts from construction to destruction.
class Scope {
 public:
  Scope() {
    allocations = 0;
    counting = true;
  }
  ~Scope() { counting = false; }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  long count() const { return allocations; }
};
}  // namespace heap_counter
