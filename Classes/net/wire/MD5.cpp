/*
 * Hashes a string with OpenSSL's one-shot digest and writes it in hex; a failed digest leaves the
 * output empty.
 */
#include "net/wire/MD5.h"

#include <openssl/evp.h>

void MD5::md5(const std::string& input, std::string& output) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Cleared before input is read, so the two must be different strings.
    output.clear();
    if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_md5(), nullptr) != 1) {
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    output.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        output.push_back(kHex[digest[i] >> 4]);
        output.push_back(kHex[digest[i] & 0x0f]);
    }
}
