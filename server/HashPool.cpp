#include "HashPool.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace rankd {

HashPool::HashPool(Limits limits) : m_limits(limits) {
    m_limits.threads = std::max(1u, m_limits.threads);
    m_limits.queue = std::max<size_t>(1, m_limits.queue);
    m_limits.perAddress = std::max<size_t>(1, m_limits.perAddress);
    for (unsigned i = 0; i < m_limits.threads; ++i) {
        m_threads.emplace_back([this] { run(); });
        m_finishers.emplace_back([this] { finish(); });
    }
}

HashPool::~HashPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_threads) {
        t.join();
    }
    // Every hash has run; what follows them is finished next.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hashed = true;
    }
    m_thenReady.notify_all();
    for (std::thread& t : m_finishers) {
        t.join();
    }
}

HashPool::Admission HashPool::Submit(const std::string& address, std::function<void()> hash,
                                     std::function<void()> then) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once stopping, the threads may have gone: a job queued now would never run nor answer.
        if (m_stopping || m_jobs.size() + m_inHand >= m_limits.queue) {
            return Admission::PoolFull;
        }
        size_t& mine = m_perAddress[address];
        if (mine >= m_limits.perAddress) {
            return Admission::AddressFull;
        }
        ++mine;
        m_jobs.push_back(Job{address, std::move(hash), std::move(then)});
    }
    m_ready.notify_one();
    return Admission::Queued;
}

size_t HashPool::Queued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size() + m_inHand;
}

void HashPool::run() {
    // Lower than the request workers, for this thread only (Linux keeps a niceness per thread).
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && m_limits.niceness > 0) {
        setpriority(PRIO_PROCESS, self, std::min(19, base + m_limits.niceness));
    }
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return; // stopping, and every queued job has run
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_inHand;
        }
        try {
            job.hash();
        } catch (...) {
            // `then` still runs and answers: whatever the hash did not make counts as a failed check.
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_thens.push_back(std::move(job));
        }
        m_thenReady.notify_one();
    }
}

void HashPool::finish() {
    for (;;) {
        std::function<void()> then;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_thenReady.wait(lock, [this] { return m_hashed || !m_thens.empty(); });
            if (m_thens.empty()) {
                return;
            }
            Job job = std::move(m_thens.front());
            m_thens.pop_front();
            // A job counts until it is finished here, so hashes that come faster than their writes and
            // answers cannot pile up past the bound. Counted off before the answer goes out, so the
            // client's next request finds its room.
            --m_inHand;
            const auto it = m_perAddress.find(job.address);
            if (it != m_perAddress.end() && --it->second == 0) {
                m_perAddress.erase(it);
            }
            then = std::move(job.then);
        }
        try {
            then();
        } catch (...) {
            // This thread goes on with the next; a request whose answer was lost is the front's to answer.
        }
    }
}

DelayQueue::DelayQueue() : m_thread([this] { run(); }) {}

DelayQueue::~DelayQueue() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void DelayQueue::After(std::chrono::milliseconds delay, std::function<void()> f) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Decided under the lock: a function filed just after Drain, or after the thread has gone, would
        // wait for its time, or for ever.
        if (delay.count() > 0 && !m_atOnce && !m_stopping) {
            m_due.emplace(Clock::now() + delay, std::move(f));
            m_wake.notify_all();
            return;
        }
    }
    f();
}

void DelayQueue::Drain() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_atOnce = true;
    }
    RunAllNow();
}

void DelayQueue::RunAllNow() {
    std::multimap<Clock::time_point, std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        due.swap(m_due);
    }
    for (auto& [at, f] : due) {
        f();
    }
}

size_t DelayQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_due.size();
}

void DelayQueue::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_due.empty()) {
            if (m_stopping) {
                return;
            }
            m_wake.wait(lock);
            continue;
        }
        const auto first = m_due.begin();
        // A copy: the entry may go (RunAllNow) while this thread waits.
        const Clock::time_point due = first->first;
        if (!m_stopping && due > Clock::now()) {
            m_wake.wait_until(lock, due);
            continue;
        }
        std::function<void()> f = std::move(first->second);
        m_due.erase(first);
        lock.unlock();
        f();
        lock.lock();
    }
}

} // namespace rankd
