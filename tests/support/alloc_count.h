// Counts the heap blocks one thread allocates while a counter lives, through the sanitizers' allocator
// hooks: how much a piece of work allocates says whether it copies what it should move. Without a
// sanitizer nothing is counted (available() is false).
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#define POND_ALLOC_HOOKS 1
#endif

class AllocCount {
 public:
  static bool available() {
#ifdef POND_ALLOC_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&_onMalloc, &_onFree) != 0;
    return installed;
#else
    return false;
#endif
  }

  AllocCount() {
    if (available()) _counting() = &_blocks;
  }
  ~AllocCount() {
    _counting() = nullptr;
  }
  AllocCount(const AllocCount&) = delete;
  AllocCount& operator=(const AllocCount&) = delete;

  long long blocks() const {
    return _blocks;
  }

 private:
  static long long*& _counting() {
    static thread_local long long* counter = nullptr;
    return counter;
  }
  static void _onMalloc(const volatile void*, std::size_t) {
    if (long long* c = _counting()) ++*c;
  }
  static void _onFree(const volatile void*) {}

  long long _blocks = 0;
};
