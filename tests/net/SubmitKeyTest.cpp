// The submit key, the score conversion and the kind table, checked against digests worked out by hand
// with md5sum for the default build settings (offset 52817, uuid position 4).

#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "net/DB_Login.h"
#include "net/DataRankingManager.h"
#include "net/wire/MD5.h"
#include "net/wire/SubmitKey.h"
#include "save/DataPlayerManager.h"

namespace {

// The literal digests hold only for these two build settings, so each comparison with one is
// guarded by this check.
bool defaultSettings() {
    return SubmitKey::ScoreOffset() == 52817 && SubmitKey::UuidPos() == 4;
}

// The third input has 80 characters, more than MD5's 64-byte block, so it also covers carrying
// state from one block to the next.
TEST(MD5, Rfc1321Vectors) {
    const struct {
        const char* in;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that md5 replaces the output instead of appending to it.
        std::string out = "left over";
        MD5::md5(c.in, out);
        EXPECT_EQ(out, c.hex) << c.in;
    }
}

// The key is up to two uuid characters from position 4, followed by the MD5 hex of (score +
// offset) and password without its first two digits. For score 37, 37 + 52817 = 52854 is hashed
// with the password to 746e4f91...; dropping "74" and prefixing "ce" from "device-uuid-0001" gives
// ce6e4f91.... A short uuid shortens the key: "abcd" leaves 30 characters, "abcde" 31.
TEST(SubmitKey, MatchesHandWorkedDigests) {
    if (!defaultSettings()) {
        GTEST_SKIP() << "digests were worked out for SUBMIT_KEY_SCORE_OFFSET=52817, SUBMIT_KEY_UUID_POS=4";
    }
    const struct {
        long score;
        const char* password;
        const char* uuid;
        const char* key;
    } cases[] = {
        // printf '%s' "528540123456789abcdef0123456789abcdef" | md5sum -> 746e4f91...
        {37, "0123456789abcdef0123456789abcdef", "device-uuid-0001", "ce6e4f913d0d40071539abf5d966620c"},
        // An empty password is allowed; a uuid of exactly 4 characters has nothing at position 4.
        {0, "", "abcd", "ca6768231a007ea31cca5bd5920466"},
        // A uuid one character short gives its one character.
        {1, "pw", "abcde", "ee48a94bb6d963bb0e3a0c59566136f"},
        // score + offset wraps as a 32-bit int: 2147483647 + 52817 is written "-2147430832".
        {2147483647, "pw", "abcdXYZ", "XY89ca273eaeb6d405da71fd6de620d8"},
    };
    for (const auto& c : cases) {
        std::string key;
        ASSERT_TRUE(SubmitKey::Build(c.score, c.password, c.uuid, key)) << c.uuid;
        EXPECT_EQ(key, c.key) << c.score << " " << c.uuid;
    }
}

// The first two uuids differ but share "zz" at positions 4 and 5, so their keys match. The third
// has "yy" there, which changes only the first two characters, since the uuid is not part of the
// hashed text. This holds for the default uuid position.
TEST(SubmitKey, DependsOnTheUuidOnlyThroughItsSlice) {
    std::string a;
    std::string b;
    std::string c;
    ASSERT_TRUE(SubmitKey::Build(12, "secret", "0000zz-first-device", a));
    ASSERT_TRUE(SubmitKey::Build(12, "secret", "1111zz-other-one", b));
    ASSERT_TRUE(SubmitKey::Build(12, "secret", "2222yy-third", c));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a.substr(2), c.substr(2));
    std::string none = "untouched";
    // An empty uuid is refused, unlike one that is merely too short to reach the slice, and the
    // output string is left alone.
    EXPECT_FALSE(SubmitKey::Build(12, "secret", "", none));
    EXPECT_EQ(none, "untouched");
}

class RankingKinds : public ::testing::Test {
  protected:
    // The account repeats the first hand-worked case above, so its digest can be expected again
    // for score 37.
    void SetUp() override {
        nettest::saveDir();
        DB_Login::getInstance()->SetUUID("device-uuid-0001");
        DB_Login::getInstance()->SetPassword("0123456789abcdef0123456789abcdef");
    }
};

TEST_F(RankingKinds, KindTableAndConversion) {
    EXPECT_TRUE(DataRankingManager::GetRankingSort(DataRankingManager::KIND_LEVEL));
    // No kind answers for the last real kind.
    EXPECT_TRUE(DataRankingManager::GetRankingSort(DataRankingManager::KIND_MAX));
    // An info record comes back even for KIND_MAX, while ConvertSubmitScore and CreateSubmitKey
    // refuse it; getting a record is therefore no proof that the kind is valid.
    EXPECT_EQ(DataRankingManager::GetRankingInfo(DataRankingManager::KIND_MAX).scoreType, 0);

    // The odd starting value tells a written result from an untouched one: 42 passes through
    // unchanged for this kind, and the refused kind must leave -7 in place.
    long out = -7;
    EXPECT_TRUE(DataRankingManager::ConvertSubmitScore(DataRankingManager::KIND_LEVEL, 42, out));
    EXPECT_EQ(out, 42);
    out = -7;
    EXPECT_FALSE(DataRankingManager::ConvertSubmitScore(DataRankingManager::KIND_MAX, 42, out));
    EXPECT_EQ(out, -7);
}

TEST_F(RankingKinds, CreateSubmitKeyUsesTheStoredAccount) {
    std::string key;
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(DataRankingManager::KIND_LEVEL, 37, key));
    if (defaultSettings()) {
        EXPECT_EQ(key, "ce6e4f913d0d40071539abf5d966620c");
    }
    // The overload taking uuid and password must agree with the one reading DB_Login. This
    // comparison needs no literal digest, so it holds under any build settings.
    std::string explicitKey;
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(DataRankingManager::KIND_LEVEL, 37, "device-uuid-0001",
                                                    "0123456789abcdef0123456789abcdef", explicitKey));
    EXPECT_EQ(key, explicitKey);

    std::string untouched = "kept";
    // The account is still valid here, so the kind alone causes the refusal; the next call has a
    // valid kind and fails for its empty uuid.
    EXPECT_FALSE(DataRankingManager::CreateSubmitKey(DataRankingManager::KIND_MAX, 37, untouched));
    DB_Login::getInstance()->SetUUID("");
    EXPECT_FALSE(DataRankingManager::CreateSubmitKey(DataRankingManager::KIND_LEVEL, 37, untouched));
    EXPECT_EQ(untouched, "kept");
    // Before registration the key is made with an empty password.
    DB_Login::getInstance()->SetUUID("abcd");
    DB_Login::getInstance()->SetPassword("");
    // Only "52817" is hashed, and "abcd" has nothing at position 4, which gives the 30-character
    // key of the second hand-worked case.
    ASSERT_TRUE(DataRankingManager::CreateSubmitKey(DataRankingManager::KIND_LEVEL, 0, key));
    if (defaultSettings()) {
        EXPECT_EQ(key, "ca6768231a007ea31cca5bd5920466");
    }
}

TEST_F(RankingKinds, GetSubmitScoreReadsTheBestStoredResult) {
    // This is the manager's own object, so the writes below are what GetSubmitScore reads. The key
    // comes back as stored, not rebuilt from the score: "stored-key" could not be a digest.
    DataPlayer* player = DataPlayerManager::getInstance()->getData(DataRankingManager::KIND_LEVEL);
    player->m_scores[0] = 23;
    player->m_keys[0] = "stored-key";
    player->m_scores[1] = 99; // only the first entry counts
    long score = 0;
    std::string key;
    ASSERT_TRUE(DataRankingManager::GetSubmitScore(DataRankingManager::KIND_LEVEL, score, key));
    EXPECT_EQ(score, 23);
    EXPECT_EQ(key, "stored-key");
    EXPECT_FALSE(DataRankingManager::GetSubmitScore(DataRankingManager::KIND_MAX, score, key));
    // Puts the shared player data back to empty values so that later tests do not see these
    // scores.
    player->m_scores[0] = 0;
    player->m_scores[1] = 0;
    player->m_keys[0] = "";
}

} // namespace
