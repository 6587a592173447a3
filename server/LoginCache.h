#pragma once
#include <mutex>
#include <string>
#include <unordered_set>

namespace rankd {

// Remembers (stored hash, password) pairs that passed the PBKDF2 check, so repeated requests of a logged-in
// account cost one HMAC instead of a PBKDF2 run. Only HMAC-SHA256 digests under a key drawn at start-up are
// kept, in memory only. A reissued password gets a new salted hash, so pairs of the old one never match
// again. Full cache: it is emptied and refills from verified requests.
class LoginCache {
  public:
    explicit LoginCache(size_t capacity = 1u << 18);
    bool Contains(const std::string& storedHash, const std::string& password) const;
    void Insert(const std::string& storedHash, const std::string& password);
    size_t Size() const;

  private:
    std::string digest(const std::string& storedHash, const std::string& password) const;

    unsigned char m_key[32];
    size_t m_capacity;
    mutable std::mutex m_mutex;
    std::unordered_set<std::string> m_verified;
};

} // namespace rankd
