/*
 * Derives the key sent with a score: the offset score and the password go through MD5::md5 as one
 * text, and up to two uuid characters replace the digest's first two digits. Both settings come
 * from the build, which stops if either is missing or out of range.
 */
#include "net/wire/SubmitKey.h"

#include <cstdint>
#include <cstdio>

#include "net/wire/MD5.h"

#ifndef SUBMIT_KEY_SCORE_OFFSET
#error "SUBMIT_KEY_SCORE_OFFSET must be set by the build"
#endif
#ifndef SUBMIT_KEY_UUID_POS
#error "SUBMIT_KEY_UUID_POS must be set by the build"
#endif
static_assert(static_cast<long long>(SUBMIT_KEY_SCORE_OFFSET) >= INT32_MIN &&
                  static_cast<long long>(SUBMIT_KEY_SCORE_OFFSET) <= INT32_MAX,
              "SUBMIT_KEY_SCORE_OFFSET is a signed 32-bit value");
static_assert(SUBMIT_KEY_UUID_POS >= 0, "SUBMIT_KEY_UUID_POS is a position");

int SubmitKey::ScoreOffset() {
    return SUBMIT_KEY_SCORE_OFFSET;
}
int SubmitKey::UuidPos() {
    return SUBMIT_KEY_UUID_POS;
}

bool SubmitKey::Build(long submitScore, const std::string& password, const std::string& uuid,
                      std::string& key) {
    if (uuid.empty()) {
        return false;
    }
    // The sum is written as a 32-bit int; wrap explicitly so both sides agree without overflow.
    const auto sum = static_cast<int32_t>(static_cast<uint32_t>(submitScore) +
                                          static_cast<uint32_t>(SUBMIT_KEY_SCORE_OFFSET));
    char text[16];
    snprintf(text, sizeof text, "%d", sum);
    std::string digest;
    MD5::md5(text + password, digest);
    // A failed hash gives an empty digest; key is then left as it was.
    if (digest.size() != 32) {
        return false;
    }
    const size_t pos = static_cast<size_t>(SUBMIT_KEY_UUID_POS);
    // substr throws past the end, hence the test. With position 3, uuid "abcd" gives "d" and a key
    // of 31 characters.
    std::string slice = pos < uuid.size() ? uuid.substr(pos, 2) : std::string();
    key = slice + digest.substr(2);
    return true;
}
