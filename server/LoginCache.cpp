#include "LoginCache.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace rankd {

LoginCache::LoginCache(size_t capacity) : m_capacity(capacity) {
    if (RAND_bytes(m_key, sizeof m_key) != 1) {
        throw std::runtime_error("no random bytes for the login cache key");
    }
}

std::string LoginCache::digest(const std::string& storedHash, const std::string& password) const {
    // The stored hash never holds a NUL, so the separator keeps the two parts apart.
    std::string message = storedHash;
    message.push_back('\0');
    message += password;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), m_key, sizeof m_key, reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), out, &size) == nullptr) {
        return "";
    }
    return std::string(reinterpret_cast<const char*>(out), size);
}

bool LoginCache::Contains(const std::string& storedHash, const std::string& password) const {
    const std::string d = digest(storedHash, password);
    if (d.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_verified.count(d) != 0;
}

void LoginCache::Insert(const std::string& storedHash, const std::string& password) {
    const std::string d = digest(storedHash, password);
    if (d.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_verified.size() >= m_capacity) {
        m_verified.clear();
    }
    m_verified.insert(d);
}

size_t LoginCache::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_verified.size();
}

} // namespace rankd
