// The shared singletons and the game's random numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
#include "common/Singleton.h"

namespace {

struct Counted : Singleton<Counted> {
    Counted() { ++constructed; }
    static int constructed;
};
int Counted::constructed = 0;

TEST(Singleton, IsConstructedOnceOnFirstUse) {
    EXPECT_EQ(Counted::constructed, 0);
    Counted* a = Counted::getInstance();
    Counted* b = Counted::getInstance();
    EXPECT_EQ(a, b);
    EXPECT_EQ(Counted::constructed, 1);
}

TEST(ApplicationConfig, ScalesAreZeroUntilSetAndThenKept) {
    ApplicationConfig fresh;
    EXPECT_EQ(fresh.GetDpiScale(), 0.0f);
    EXPECT_EQ(fresh.GetDpiScaleX(), 0.0f);
    EXPECT_EQ(fresh.GetDpiScaleY(), 0.0f);
    fresh.SetDpiScale(1.0f, 1.5f, 2.0f);
    EXPECT_EQ(fresh.GetDpiScale(), 1.0f);
    EXPECT_EQ(fresh.GetDpiScaleX(), 1.5f);
    EXPECT_EQ(fresh.GetDpiScaleY(), 2.0f);
    fresh.Init();
    EXPECT_EQ(fresh.GetDpiScaleY(), 0.0f);
}

// The POSIX 48-bit generator written out: X' = (0x5DEECE66D X + 11) mod 2^48, seeded with
// (seed << 16) | 0x330E; the value is the top 31 bits.
struct Lcg48 {
    uint64_t x;
    explicit Lcg48(long seed) : x(((static_cast<uint64_t>(seed) & 0xFFFFFFFFu) << 16) | 0x330E) {}
    long next() {
        x = (0x5DEECE66DULL * x + 0xB) & ((1ULL << 48) - 1);
        return static_cast<long>(x >> 17);
    }
};

TEST(GameRandom, FollowsThe48BitGeneratorAndScalesBy2To31) {
    GameRandom::Seed(12345);
    Lcg48 reference(12345);
    for (int i = 0; i < 1000; ++i) {
        long expected = reference.next();
        if (i % 2 == 0) {
            EXPECT_EQ(GameRandom::NextInt(), expected);
        } else {
            float f = GameRandom::NextFloat();
            EXPECT_EQ(f, static_cast<float>(static_cast<double>(expected) / 2147483648.0));
            EXPECT_GE(f, 0.0f);
            EXPECT_LE(f, 1.0f);
        }
    }
    // The same seed gives the same numbers: a seeded play is repeatable.
    GameRandom::Seed(99);
    long first = GameRandom::NextInt();
    GameRandom::Seed(99);
    EXPECT_EQ(GameRandom::NextInt(), first);
}

} // namespace
