#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace rankd {

// Remembers (uuid, password) pairs that passed the PBKDF2 check, with the stored hash they were checked
// against, so repeated requests of a logged-in account cost one HMAC instead of a PBKDF2 run. Passwords are
// kept only as HMAC-SHA256 digests under a key drawn at start-up, in memory only.
//
// A pair counts only together with the hash the database holds now: callers either read the account row
// or have the database compare its hash with the remembered one in the same statement, and a reissued
// password gets a new salted hash, so a re-registration made by any server process stops the old password
// at the next request after it commits, here too.
//
// Bounded by count and by age: a full cache drops its least recently used pair, and a pair unused for
// maxAge is forgotten; the cache never empties itself whole.
class LoginCache {
  public:
    using Clock = std::chrono::steady_clock;
    explicit LoginCache(size_t capacity = 1u << 18, Clock::duration maxAge = std::chrono::hours(24),
                        std::function<Clock::time_point()> now = Clock::now);
    // A hit counts as a use.
    bool Contains(const std::string& uuid, const std::string& storedHash, const std::string& password);
    // The stored hash the pair was verified against, or none.
    std::optional<std::string> HashFor(const std::string& uuid, const std::string& password);
    void Insert(const std::string& uuid, const std::string& storedHash, const std::string& password);
    size_t Size() const;

  private:
    using Digest = std::array<unsigned char, 32>;
    struct DigestHash {
        size_t operator()(const Digest& d) const;
    };
    struct Entry {
        Digest digest;
        std::string storedHash;
        Clock::time_point used;
    };
    bool digest(const std::string& uuid, const std::string& password, Digest& out) const;
    // The pair's entry, moved to the front as used now; null when it is not kept (under m_mutex).
    Entry* find(const Digest& d);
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
