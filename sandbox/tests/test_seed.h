#pragma once
// The seed of a test's generated cases, printed with every failure so that it can be run again.

#include <cstdint>
#include <cstdlib>

// SBX_TEST_SEED when it is set, else fallback.
inline uint32_t TestSeed(uint32_t fallback)
{
    const char* s = std::getenv("SBX_TEST_SEED");
    return s != nullptr && *s != '\0' ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : fallback;
}
