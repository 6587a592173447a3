#pragma once
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rankd {

// A rate as the settings write it, "BURST/SECONDS": up to BURST at once, and BURST more every SECONDS
// (a bucket emptied at once is full again SECONDS later). "60/60" is one a second with bursts of 60.
struct BucketRate {
    double burst = 1;
    double seconds = 1;

    // false for anything but two positive numbers (BURST a whole one) joined by '/'.
    static bool Parse(const std::string& text, BucketRate& out);
};

// One token bucket per key (a client address, an account), for the requests that cost the server a
// PBKDF2 run. A key that has not been seen, or whose bucket has filled up again, holds no memory; the table
// keeps at most `capacity` keys. A bucket is forgotten only once it has filled up again, so nobody can empty
// their bucket and then make it forgotten by touching many other keys: while every key kept is still paying
// for earlier failures, keys that find no room share one bucket of the same rate. Safe to call from many
// threads.
class TokenBuckets {
  public:
    using Clock = std::chrono::steady_clock;
    explicit TokenBuckets(BucketRate rate, size_t capacity = 1u << 16,
                          std::function<Clock::time_point()> now = Clock::now);

    // Takes a token from the key's bucket; false, and nothing taken, when it is empty.
    bool Take(const std::string& key);
    // Puts a token back (a request that turned out not to count), up to a full bucket: the key's own, or
    // the shared one when the key has none.
    void Give(const std::string& key);
    // Keys kept (their buckets not full, or not found full yet).
    size_t Size() const;

  private:
    struct Entry {
        std::string key;
        double tokens;
        Clock::time_point at; // when tokens was last brought up to date
    };
    void refill(Entry& e, Clock::time_point now) const;
    static bool take(Entry& e);

    BucketRate m_rate;
    double m_perSecond;
    size_t m_capacity;
    std::function<Clock::time_point()> m_now;
    mutable std::mutex m_mutex;
    std::list<Entry> m_byUse; // most recently touched first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    Entry m_shared; // for keys that find the table full of buckets still refilling
};

} // namespace rankd
