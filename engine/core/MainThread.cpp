/*
 * Queues functions under a mutex and runs them in posting order on the draining thread.
 */
#include "engine/core/MainThread.h"

#include <mutex>
#include <vector>

namespace engine {
namespace {
std::mutex g_mutex;
std::vector<std::function<void()>>& queue() {
    static std::vector<std::function<void()>> q;
    return q;
}
} // namespace

void postToMainThread(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(g_mutex);
    queue().push_back(std::move(fn));
}

void drainMainThreadQueue() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The functions run outside the lock, so one may post again without deadlock; that work
        // waits for the next drain.
        work.swap(queue());
    }
    for (auto& fn : work) {
        fn();
    }
}

} // namespace engine
