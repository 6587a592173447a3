/*
 * Verified pairs sit in a list ordered by last use, and a map from digest to list node makes
 * lookups fast; the two change together under m_mutex. Lookups and inserts compute the digest
 * before locking, since it reads only the key fixed at construction. They then go through find(),
 * which ages out old entries and moves a hit to the front, so the back is the next to expire or be
 * evicted.
 */
#include "LoginCache.h"

#include <cstring>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace rankd {

LoginCache::LoginCache(size_t capacity, Clock::duration maxAge, std::function<Clock::time_point()> now)
    : m_capacity(capacity > 0 ? capacity : 1), m_maxAge(maxAge), m_now(std::move(now)) {
    if (RAND_bytes(m_key, sizeof m_key) != 1) {
        throw std::runtime_error("no random bytes for the login cache key");
    }
}

size_t LoginCache::DigestHash::operator()(const Digest& d) const {
    // The digest is a keyed HMAC: its bytes are already uniform.
    size_t h = 0;
    // Takes the first sizeof(size_t) bytes, 8 of 32 on a 64-bit build; the map still compares
    // whole digests.
    std::memcpy(&h, d.data(), sizeof h);
    return h;
}

bool LoginCache::digest(const std::string& uuid, const std::string& password, Digest& out) const {
    // A uuid never holds a NUL, so the separator keeps the two parts apart.
    std::string message = uuid;
    // Without it, "ab" with "c" and "a" with "bc" would give the same message.
    message.push_back('\0');
    message += password;
    unsigned int size = 0;
    return HMAC(EVP_sha256(), m_key, sizeof m_key, reinterpret_cast<const unsigned char*>(message.data()),
                message.size(), out.data(), &size) != nullptr &&
           size == out.size();
}

void LoginCache::dropExpired(Clock::time_point now) {
    // Uses only grow older towards the back, so the loop stops at the first entry young enough;
    // one aged exactly maxAge stays.
    while (!m_byUse.empty() && now - m_byUse.back().used > m_maxAge) {
        m_index.erase(m_byUse.back().digest);
        m_byUse.pop_back();
    }
}

LoginCache::Entry* LoginCache::find(const Digest& d) {
    const Clock::time_point now = m_now();
    dropExpired(now);
    const auto it = m_index.find(d);
    if (it == m_index.end()) {
        return nullptr;
    }
    it->second->used = now;
    // Splicing relinks the node without copying it, so the iterator held in m_index stays valid.
    m_byUse.splice(m_byUse.begin(), m_byUse, it->second);
    return &*it->second;
}

bool LoginCache::Contains(const std::string& uuid, const std::string& storedHash,
                          const std::string& password) {
    Digest d;
    if (!digest(uuid, password, d)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* e = find(d);
    // On a differing hash the entry stays, and a later Insert for the pair overwrites it.
    return e != nullptr && e->storedHash == storedHash;
}

std::optional<std::string> LoginCache::HashFor(const std::string& uuid, const std::string& password) {
    Digest d;
    if (!digest(uuid, password, d)) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* e = find(d);
    return e != nullptr ? std::optional<std::string>(e->storedHash) : std::nullopt;
}

void LoginCache::Insert(const std::string& uuid, const std::string& storedHash, const std::string& password) {
    Digest d;
    if (!digest(uuid, password, d)) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Entry* e = find(d)) {
        e->storedHash = storedHash; // the pair verified against a newer hash
        return;
    }
    // The digest is new here, so a full cache must give up its back entry; capacity is at least 1,
    // so there is one.
    if (m_byUse.size() >= m_capacity) {
        m_index.erase(m_byUse.back().digest);
        m_byUse.pop_back();
    }
    m_byUse.push_front(Entry{d, storedHash, m_now()});
    m_index.emplace(d, m_byUse.begin());
}

size_t LoginCache::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_byUse.size();
}

} // namespace rankd
