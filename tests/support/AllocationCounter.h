#pragma once
// Counts heap allocations made while a test asks for it, through the AddressSanitizer allocator
// hook. One hook serves the whole test program (the sanitizer has only a few slots).
#include <atomic>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOXVAULT_TEST_COUNTS_ALLOCATIONS 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define BOXVAULT_TEST_COUNTS_ALLOCATIONS 1
#endif

#ifdef BOXVAULT_TEST_COUNTS_ALLOCATIONS
#include <sanitizer/allocator_interface.h>
#endif

namespace testsupport {

class AllocationCounter {
  public:
    // False when allocations cannot be counted here (no AddressSanitizer, or no free hook slot);
    // tests then skip.
    static bool available() {
#ifdef BOXVAULT_TEST_COUNTS_ALLOCATIONS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        return installed;
#else
        return false;
#endif
    }
    // Counting runs from start() to stop(); count() is what was allocated in between.
    static void start() {
        allocations().store(0);
        counting().store(true);
    }
    static long stop() {
        counting().store(false);
        return allocations().load();
    }

  private:
    static std::atomic<bool>& counting() {
        static std::atomic<bool> c{false};
        return c;
    }
    static std::atomic<long>& allocations() {
        static std::atomic<long> a{0};
        return a;
    }
    static void onMalloc(const volatile void*, size_t) {
        if (counting().load(std::memory_order_relaxed)) {
            allocations().fetch_add(1, std::memory_order_relaxed);
        }
    }
    static void onFree(const volatile void*) {}
};

} // namespace testsupport
