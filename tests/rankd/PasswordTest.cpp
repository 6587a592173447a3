// Issued passwords, their salted hashes and the verified-login cache.

#include <gtest/gtest.h>
#include <set>

#include "LoginCache.h"
#include "PasswordHash.h"

namespace {

TEST(Passwords, FreshPasswordsAre128BitHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string p = rankd::NewPassword();
        ASSERT_EQ(p.size(), 32u);
        EXPECT_EQ(p.find_first_not_of("0123456789abcdef"), std::string::npos) << p;
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Passwords, HashAndVerify) {
    const std::string a = rankd::HashPassword("secret", 1000);
    const std::string b = rankd::HashPassword("secret", 1000);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b) << "each hash has its own salt";
    EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(a.find("secret"), std::string::npos);
    EXPECT_TRUE(rankd::VerifyPassword("secret", a));
    EXPECT_TRUE(rankd::VerifyPassword("secret", b));
    EXPECT_FALSE(rankd::VerifyPassword("secreT", a));
    EXPECT_FALSE(rankd::VerifyPassword("", a));
    // The count is read back from the stored value: a different one gives a different hash.
    std::string other = a;
    other.replace(other.find("1000"), 4, "1001");
    EXPECT_FALSE(rankd::VerifyPassword("secret", other));
    for (const std::string& bad :
         {std::string(), std::string("secret"), std::string("md5$1000$00$00"),
          std::string("pbkdf2-sha256$0$00$00"), std::string("pbkdf2-sha256$x$00$00"),
          a.substr(0, a.size() - 2), std::string("pbkdf2-sha256$1000$zz$") + a.substr(a.rfind('$') + 1)}) {
        EXPECT_FALSE(rankd::VerifyPassword("secret", bad)) << bad;
        EXPECT_FALSE(rankd::IsPasswordHash(bad)) << bad;
    }
    EXPECT_TRUE(rankd::IsPasswordHash(a));
    EXPECT_TRUE(rankd::IsPasswordHash(other));
}

TEST(LoginCache, RemembersOnlyVerifiedPairsOfTheCurrentHash) {
    rankd::LoginCache cache(3);
    const std::string hash = rankd::HashPassword("pw", 1000);
    EXPECT_FALSE(cache.Contains("dev-1", hash, "pw"));
    EXPECT_EQ(cache.HashFor("dev-1", "pw"), std::nullopt);
    cache.Insert("dev-1", hash, "pw");
    EXPECT_TRUE(cache.Contains("dev-1", hash, "pw"));
    EXPECT_EQ(cache.HashFor("dev-1", "pw"), hash);
    EXPECT_FALSE(cache.Contains("dev-1", hash, "pw2"));
    EXPECT_FALSE(cache.Contains("dev-2", hash, "pw")) << "a pair belongs to its uuid";
    EXPECT_EQ(cache.HashFor("dev-2", "pw"), std::nullopt);
    // The separator keeps uuid and password apart: "dev-1" + "pw" is not "dev-1p" + "w".
    EXPECT_FALSE(cache.Contains("dev-1p", hash, "w"));
    // A reissued password has a new hash: the old pair no longer counts.
    const std::string reissued = rankd::HashPassword("pw", 1000);
    EXPECT_FALSE(cache.Contains("dev-1", reissued, "pw"));
}

TEST(LoginCache, FullOrIdlePairsGoOneByOneOldestFirst) {
    using namespace std::chrono_literals;
    rankd::LoginCache::Clock::time_point now{};
    rankd::LoginCache cache(3, 60s, [&now] { return now; });
    const std::string hash = "pbkdf2-sha256$1000$00$00";
    cache.Insert("dev", hash, "a");
    now += 1s;
    cache.Insert("dev", hash, "b");
    now += 1s;
    cache.Insert("dev", hash, "c");
    now += 1s;
    EXPECT_TRUE(cache.Contains("dev", hash, "a")); // a use: "b" is now the least recently used
    cache.Insert("dev", hash, "d");
    EXPECT_EQ(cache.Size(), 3u) << "a full cache drops one pair, never all of them";
    EXPECT_FALSE(cache.Contains("dev", hash, "b"));
    for (const char* kept : {"a", "c", "d"}) {
        EXPECT_TRUE(cache.Contains("dev", hash, kept)) << kept;
    }
    // Unused for longer than the age limit: forgotten, while a pair in use stays.
    now += 50s;
    EXPECT_TRUE(cache.Contains("dev", hash, "d"));
    now += 20s;
    EXPECT_FALSE(cache.Contains("dev", hash, "a"));
    EXPECT_FALSE(cache.Contains("dev", hash, "c"));
    EXPECT_TRUE(cache.Contains("dev", hash, "d"));
    EXPECT_EQ(cache.Size(), 1u);
}

} // namespace
