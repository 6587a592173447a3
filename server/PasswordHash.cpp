/*
 * Issues random passwords and turns them into salted one-line records that can be checked later.
 * Making a record draws a salt and derives the hash; checking one splits the record, derives again
 * with the salt and iteration count found in it, and compares the two hashes. Failures come back
 * as an empty string or false, so callers must test the result before storing or using it. No
 * state is kept between calls.
 */
#include "PasswordHash.h"

#include <cstdlib>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace rankd {
namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr int kPasswordBytes = 16;
constexpr const char* kScheme = "pbkdf2-sha256";

// Takes only what ToHex writes: "0a" gives the byte 10, while "0A" or an odd length fails. An
// empty string succeeds with no bytes, so parseStored tests the salt for emptiness itself. On a
// bad digit, out keeps the bytes decoded so far.
bool fromHex(const std::string& hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

// out must have room for kHashBytes bytes.
bool derive(const std::string& password, const unsigned char* salt, size_t saltSize, int iterations,
            unsigned char* out) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), iterations, EVP_sha256(), kHashBytes, out) == 1;
}

} // namespace

std::string ToHex(const unsigned char* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kHex[data[i] >> 4]);
        out.push_back(kHex[data[i] & 0x0f]);
    }
    return out;
}

std::string NewPassword() {
    unsigned char bytes[kPasswordBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return "";
    }
    std::string password = ToHex(bytes, sizeof bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return password;
}

std::string HashPassword(const std::string& password, int iterations) {
    unsigned char salt[kSaltBytes];
    unsigned char hash[kHashBytes];
    // The order matters: derive reads the salt, so it runs only once RAND_bytes has filled it.
    if (iterations < 1 || RAND_bytes(salt, sizeof salt) != 1 ||
        !derive(password, salt, sizeof salt, iterations, hash)) {
        return "";
    }
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt, sizeof salt) + "$" +
           ToHex(hash, sizeof hash);
}

namespace {

// scheme$iterations$salt$hash, split; false when the value is not of that form.
bool parseStored(const std::string& stored, int& iterations, std::vector<unsigned char>& salt,
                 std::vector<unsigned char>& expected) {
    const size_t a = stored.find('$');
    // A missing '$' is carried on as npos, because npos + 1 wraps to 0 and would restart the
    // search at the beginning.
    const size_t b = a == std::string::npos ? a : stored.find('$', a + 1);
    const size_t c = b == std::string::npos ? b : stored.find('$', b + 1);
    if (c == std::string::npos || stored.compare(0, a, kScheme) != 0) {
        return false;
    }
    const std::string count = stored.substr(a + 1, b - a - 1);
    // Nine digits at most keep the count within a 32-bit int for atoi: 999999999 is below
    // 2147483647.
    if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    iterations = std::atoi(count.c_str());
    // The hash field runs to the end, so a further '$' fails as a non-hex digit. VerifyPassword
    // relies on the exact size when it compares kHashBytes bytes.
    return iterations >= 1 && fromHex(stored.substr(b + 1, c - b - 1), salt) && !salt.empty() &&
           fromHex(stored.substr(c + 1), expected) && expected.size() == kHashBytes;
}

} // namespace

bool IsPasswordHash(const std::string& stored) {
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> expected;
    return parseStored(stored, iterations, salt, expected);
}

bool VerifyPassword(const std::string& password, const std::string& stored) {
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> expected;
    if (!parseStored(stored, iterations, salt, expected)) {
        return false;
    }
    unsigned char actual[kHashBytes];
    if (!derive(password, salt.data(), salt.size(), iterations, actual)) {
        return false;
    }
    return CRYPTO_memcmp(actual, expected.data(), kHashBytes) == 0;
}

} // namespace rankd
