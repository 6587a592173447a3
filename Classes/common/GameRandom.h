#pragma once

// The game's random numbers: the 48-bit LCG, a float being the next value / 2^31.
namespace GameRandom {
void Seed(long seed);
long NextInt();
float NextFloat();
} // namespace GameRandom
