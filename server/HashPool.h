#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace rankd {

// The threads that run PBKDF2 (password checks that miss the login cache, new passwords), apart from the
// request workers, so requests that need none never wait behind one. The queue is bounded in all and per
// client address, so one host cannot fill it; the threads run at a lower priority (niceness 10 above the
// process's), so under a flood of password checks the other requests still get the processor first. What
// a job does after its hash (a database write, the answer) runs on threads of normal priority, so a
// hashing thread never holds a lock the workers wait for.
class HashPool {
  public:
    struct Limits {
        unsigned threads = 2;
        size_t queue = 64;     // jobs waiting, hashing, or hashed and not yet finished
        size_t perAddress = 8; // of those, from one address key
        int niceness = 10;     // added to the process's own
    };
    enum class Admission { Queued, AddressFull, PoolFull };

    explicit HashPool(Limits limits);
    // Runs every job still queued (each one answers a request), then stops the threads.
    ~HashPool();
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // Queues `hash` for a hashing thread; once it has run (or thrown), `then` runs on a thread of normal
    // priority, and from the moment it starts the job no longer counts against the queue or the address.
    // Nothing runs unless it returns Queued; a pool that is being destroyed takes nothing more (PoolFull).
    Admission Submit(const std::string& address, std::function<void()> hash, std::function<void()> then);

    // Jobs waiting, hashing, or hashed and waiting for their `then`.
    size_t Queued() const;
    const Limits& GetLimits() const { return m_limits; }

  private:
    struct Job {
        std::string address;
        std::function<void()> hash;
        std::function<void()> then;
    };
    void run();
    void finish();

    Limits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    size_t m_inHand = 0; // jobs taken by a hashing thread and not yet finished
    std::unordered_map<std::string, size_t> m_perAddress;
    bool m_stopping = false;
    std::condition_variable m_thenReady;
    std::deque<Job> m_thens; // hashed, to be finished
    bool m_hashed = false;   // stopping, and every hash has run
    std::vector<std::thread> m_threads;
    std::vector<std::thread> m_finishers;
};

// Functions run at a later time on a thread of their own: refusals are answered after a pause, so a
// client that is refused cannot ask again at once and again be refused at once.
class DelayQueue {
  public:
    DelayQueue();
    // Runs every function still waiting at once, then stops the thread.
    ~DelayQueue();
    DelayQueue(const DelayQueue&) = delete;
    DelayQueue& operator=(const DelayQueue&) = delete;

    // Runs f after the delay; at once, on this thread, for a delay of zero or less, after Drain, or while
    // the queue is being destroyed.
    void After(std::chrono::milliseconds delay, std::function<void()> f);
    // Runs every function waiting now, without waiting for its time.
    void RunAllNow();
    // The same, and from now on every function at once (a server that stops answers what it holds).
    void Drain();
    size_t Waiting() const;

  private:
    using Clock = std::chrono::steady_clock;
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, std::function<void()>> m_due;
    bool m_atOnce = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace rankd
