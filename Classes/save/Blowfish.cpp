/*
 * Runs OpenSSL's Blowfish block functions over a buffer in place, one independent 8-byte block at
 * a time. The constructor expands the key into State, and encipher and decipher share eachBlock,
 * which converts bytes to words and back around the cipher call.
 */
#include "save/Blowfish.h"

// The Blowfish block functions are deprecated in OpenSSL 3 but still the reference implementation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

struct BlowfishEcb::State {
    BF_KEY key;
};

namespace {
// Assembles the word by shifts, so the result does not depend on the host's byte order: 78 56 34
// 12 gives 0x12345678.
uint32_t loadLittle(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeLittle(uint32_t v, unsigned char* p) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

template <class Fn> void eachBlock(unsigned char* data, size_t length, const BF_KEY* key, Fn fn) {
    // Only whole blocks are processed: for length 20 the offsets 0 and 8 run, and bytes 16 to 19
    // stay unchanged.
    for (size_t off = 0; off + BlowfishEcb::kBlockSize <= length; off += BlowfishEcb::kBlockSize) {
        // BF_encrypt works on host words: [0] is the left half, [1] the right half.
        BF_LONG block[2] = {loadLittle(data + off), loadLittle(data + off + 4)};
        fn(block, key);
        storeLittle(static_cast<uint32_t>(block[0]), data + off);
        storeLittle(static_cast<uint32_t>(block[1]), data + off + 4);
    }
}
} // namespace

BlowfishEcb::BlowfishEcb(const unsigned char* key, size_t length) : m_state(std::make_unique<State>()) {
    if (length > kMaxKeyLength) {
        length = kMaxKeyLength;
    }
    BF_set_key(&m_state->key, static_cast<int>(length), key);
}

BlowfishEcb::~BlowfishEcb() {
    // Wipes the key schedule before its memory is released; a plain memset here could be optimized
    // away.
    OPENSSL_cleanse(&m_state->key, sizeof m_state->key);
}

void BlowfishEcb::encipher(unsigned char* data, size_t length) const {
    eachBlock(data, length, &m_state->key, [](BF_LONG* b, const BF_KEY* k) { BF_encrypt(b, k); });
}

void BlowfishEcb::decipher(unsigned char* data, size_t length) const {
    eachBlock(data, length, &m_state->key, [](BF_LONG* b, const BF_KEY* k) { BF_decrypt(b, k); });
}
