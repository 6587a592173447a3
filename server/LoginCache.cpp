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
    std::memcpy(&h, d.data(), sizeof h);
    return h;
}

bool LoginCache::digest(const std::string& storedHash, const std::string& password, Digest& out) const {
    // The stored hash never holds a NUL, so the separator keeps the two parts apart.
    std::string message = storedHash;
    message.push_back('\0');
    message += password;
    unsigned int size = 0;
    return HMAC(EVP_sha256(), m_key, sizeof m_key, reinterpret_cast<const unsigned char*>(message.data()),
                message.size(), out.data(), &size) != nullptr &&
           size == out.size();
}

void LoginCache::dropExpired(Clock::time_point now) {
    while (!m_byUse.empty() && now - m_byUse.back().used > m_maxAge) {
        m_index.erase(m_byUse.back().digest);
        m_byUse.pop_back();
    }
}

bool LoginCache::Contains(const std::string& storedHash, const std::string& password) {
    Digest d;
    if (!digest(storedHash, password, d)) {
        return false;
    }
    const Clock::time_point now = m_now();
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired(now);
    const auto it = m_index.find(d);
    if (it == m_index.end()) {
        return false;
    }
    it->second->used = now;
    m_byUse.splice(m_byUse.begin(), m_byUse, it->second);
    return true;
}

void LoginCache::Insert(const std::string& storedHash, const std::string& password) {
    Digest d;
    if (!digest(storedHash, password, d)) {
        return;
    }
    const Clock::time_point now = m_now();
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired(now);
    const auto it = m_index.find(d);
    if (it != m_index.end()) {
        it->second->used = now;
        m_byUse.splice(m_byUse.begin(), m_byUse, it->second);
        return;
    }
    if (m_byUse.size() >= m_capacity) {
        m_index.erase(m_byUse.back().digest);
        m_byUse.pop_back();
    }
    m_byUse.push_front(Entry{d, now});
    m_index.emplace(d, m_byUse.begin());
}

size_t LoginCache::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_byUse.size();
}

} // namespace rankd
