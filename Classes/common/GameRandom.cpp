/*
 * Keeps no state of its own: seeding and drawing go straight to the engine's random functions.
 */
#include "common/GameRandom.h"

#include "engine/base/Random.h"

namespace GameRandom {
void Seed(long seed) {
    engine::randomSeed(seed);
}
long NextInt() {
    return engine::randomInt();
}
float NextFloat() {
    return engine::random01();
}
} // namespace GameRandom
