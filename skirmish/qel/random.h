#pragma once
// The engine's one random generator, a Mersenne Twister (MT19937). Unseeded it behaves as if
// seeded with 5489. Main thread only.

#include <cstdint>

namespace qel {

void seed_random(std::uint32_t seed);
// The next number in [0, 1), with 32 random bits.
double random_real();

} // namespace qel
