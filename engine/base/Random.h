#pragma once

namespace engine {

// The engine's random source: the POSIX 48-bit linear congruential generator
// (lrand48 family), so a seed gives the same sequence on every machine.
void randomSeed(long seed);
// Next value of the generator, in [0, 2^31).
long randomInt();
// randomInt() / 2^31, in [0, 1).
float random01();

} // namespace engine
