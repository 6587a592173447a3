/*
 * Runs the work on a worker thread while the calling thread alternates between short waits for its
 * end and calls to the backend, then joins and passes on any exception.
 */
#include "engine/core/Blocking.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/core/Backend.h"
#include "engine/core/Director.h"

namespace engine {
namespace {
thread_local bool t_inBlockingWork = false;
// How often the window is answered while the work runs: about once a frame.
constexpr auto kAnswerInterval = std::chrono::milliseconds(16);
} // namespace

void runBlocking(const std::function<void()>& work) {
    Backend* backend = Director::instance().backend();
    if (t_inBlockingWork || !backend || !backend->answersWhileBlocked()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        // Set per thread, so a nested runBlocking inside work runs in place.
        t_inBlockingWork = true;
        try {
            work();
        } catch (...) {
            // An exception leaving the thread function would terminate the program.
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_one();
    });
    const auto started = std::chrono::steady_clock::now();
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Testing done catches an end signalled before the wait began; the lock is dropped
            // before the backend answers, so the worker can finish meanwhile.
            if (finished.wait_for(lock, kAnswerInterval, [&] { return done; })) {
                break;
            }
        }
        backend->answerWhileBlocked(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    // The worker uses these locals by reference, so it must end before they go.
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace engine
