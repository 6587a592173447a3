#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rankd {

// Remembers (stored hash, password) pairs that passed the PBKDF2 check, so repeated requests of a logged-in
// account cost one HMAC instead of a PBKDF2 run. Only HMAC-SHA256 digests under a key drawn at start-up are
// kept, in memory only.
//
// Always checked against the hash the database holds now: callers read the account row on every request,
// and a reissued password gets a new salted hash, so a re-registration made by any server process stops
// the old password at the next request after it commits, here too.
//
// Bounded by count and by age: a full cache drops its least recently used pair, and a pair unused for
// maxAge is forgotten; the cache never empties itself whole.
class LoginCache {
  public:
    using Clock = std::chrono::steady_clock;
    explicit LoginCache(size_t capacity = 1u << 18, Clock::duration maxAge = std::chrono::hours(24),
                        std::function<Clock::time_point()> now = Clock::now);
    // A hit counts as a use.
    bool Contains(const std::string& storedHash, const std::string& password);
    void Insert(const std::string& storedHash, const std::string& password);
    size_t Size() const;

  private:
    using Digest = std::array<unsigned char, 32>;
    struct DigestHash {
        size_t operator()(const Digest& d) const;
    };
    struct Entry {
        Digest digest;
        Clock::time_point used;
    };
    bool digest(const std::string& storedHash, const std::string& password, Digest& out) const;
    void dropExpired(Clock::time_point now);

    unsigned char m_key[32];
    size_t m_capacity;
    Clock::duration m_maxAge;
    std::function<Clock::time_point()> m_now;
    mutable std::mutex m_mutex;
    std::list<Entry> m_byUse; // most recently used first
    std::unordered_map<Digest, std::list<Entry>::iterator, DigestHash> m_index;
};

} // namespace rankd
