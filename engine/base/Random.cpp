/*
 * randomInt and random01 draw from one shared sequence, so either call advances both.
 */
#include "engine/base/Random.h"

#include <cstdlib>

namespace engine {

void randomSeed(long seed) {
    srand48(seed);
}
long randomInt() {
    return lrand48();
}
float random01() {
    return static_cast<float>(static_cast<double>(lrand48()) / 2147483648.0);
}

} // namespace engine
