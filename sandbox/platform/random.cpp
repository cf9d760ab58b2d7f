#include "platform/random.h"

namespace platform {

namespace {
// The runtime's sequence starts as if seeded with 1.
LcgRandom g_shared(1);
} // namespace

void Srand(unsigned int seed) { g_shared.Seed(seed); }

int Rand() { return g_shared.Next(); }

unsigned int RandState() { return g_shared.State(); }

} // namespace platform
