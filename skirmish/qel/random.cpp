#include "qel/random.h"

#include <random>

namespace qel {

namespace {
// The standard engine gives the published generator's words for every seed, 5489 by default.
std::mt19937& generator()
{
    static std::mt19937 g;
    return g;
}
} // namespace

void seed_random(std::uint32_t seed) { generator().seed(seed); }

double random_real() { return double(generator()()) * (1.0 / 4294967296.0); }

} // namespace qel
