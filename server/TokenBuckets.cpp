#include "TokenBuckets.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace rankd {

bool BucketRate::Parse(const std::string& text, BucketRate& out) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size()) {
        return false;
    }
    const std::string burstText = text.substr(0, slash);
    const std::string secondsText = text.substr(slash + 1);
    if (burstText.find_first_not_of("0123456789") != std::string::npos ||
        secondsText.find_first_not_of("0123456789.") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double burst = std::strtod(burstText.c_str(), &end);
    if (*end != '\0' || errno != 0 || burst < 1 || burst > 1e9) {
        return false;
    }
    const double seconds = std::strtod(secondsText.c_str(), &end);
    if (*end != '\0' || errno != 0 || !(seconds >= 0.001) || seconds > 1e9) {
        return false;
    }
    out.burst = burst;
    out.seconds = seconds;
    return true;
}

TokenBuckets::TokenBuckets(BucketRate rate, size_t capacity, std::function<Clock::time_point()> now)
    : m_rate(rate), m_perSecond(rate.burst / rate.seconds), m_capacity(std::max<size_t>(capacity, 1)),
      m_now(std::move(now)), m_shared{"", rate.burst, m_now()} {}

void TokenBuckets::refill(Entry& e, Clock::time_point now) const {
    // Callers read the clock before they take the lock, so another thread may have brought the bucket
    // further already: time never runs back, and no stretch is counted twice.
    if (now > e.at) {
        e.tokens = std::min(m_rate.burst,
                            e.tokens + std::chrono::duration<double>(now - e.at).count() * m_perSecond);
        e.at = now;
    }
}

bool TokenBuckets::take(Entry& e) {
    if (e.tokens < 1) {
        return false;
    }
    e.tokens -= 1;
    return true;
}

bool TokenBuckets::Take(const std::string& key) {
    const Clock::time_point now = m_now();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_index.find(key);
    if (it != m_index.end()) {
        Entry& e = *it->second;
        refill(e, now);
        m_byUse.splice(m_byUse.begin(), m_byUse, it->second);
        return take(e);
    }
    // Buckets that have filled up again are the same as none: the ones untouched for longest go first.
    while (!m_byUse.empty()) {
        Entry& oldest = m_byUse.back();
        refill(oldest, now);
        if (oldest.tokens < m_rate.burst) {
            break;
        }
        m_index.erase(oldest.key);
        m_byUse.pop_back();
    }
    if (m_byUse.size() >= m_capacity) {
        // Every bucket kept still counts failures, and forgetting one would hand its key a full one.
        refill(m_shared, now);
        return take(m_shared);
    }
    // An unseen key has a full bucket.
    m_byUse.push_front(Entry{key, m_rate.burst - 1, now});
    m_index.emplace(key, m_byUse.begin());
    return true;
}

void TokenBuckets::Give(const std::string& key) {
    const Clock::time_point now = m_now();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_index.find(key);
    if (it == m_index.end()) {
        // Its token came from the shared bucket, or its own bucket is full already.
        refill(m_shared, now);
        m_shared.tokens = std::min(m_rate.burst, m_shared.tokens + 1);
        return;
    }
    Entry& e = *it->second;
    refill(e, now);
    e.tokens += 1;
    if (e.tokens >= m_rate.burst) {
        m_byUse.erase(it->second);
        m_index.erase(it);
    }
}

size_t TokenBuckets::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_byUse.size();
}

} // namespace rankd
